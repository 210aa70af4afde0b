#pragma once
// The digits of the bases a view shows its numbers in (2, 8, 10, 16), shared
// by the register fields and the watches' values.

namespace number_text {

// base when it is one the views show, else 10.
inline int usable_base(int base) { return base == 2 || base == 8 || base == 16 ? base : 10; }

// The digit's value, or -1 when c is no digit of base.
inline int digit_value(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

}  // namespace number_text
