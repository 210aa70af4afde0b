/*
 * Turns a decoded envelope into a MirrorEvent: the first cell and the values a "load" or "write"
 * event stores, or the reason it is refused. read_mirror_event picks the kind from the sub type
 * and checks that data is an object. read_load or read_write then reads the members through
 * read_member and read_event_integer, and each of these writes the reason for the first refusal it
 * meets. A refused event is returned with its values cleared, and report_refused_event prints its
 * reason to the error console.
 */
#include "messaging/mirror_event.hpp"

#include <cmath>
#include <string>

#include "messaging/console.hpp"

#include "messaging/wire_names.hpp"

namespace {

// 2^63 and 2^64 as doubles: the bounds of int64 and uint64 after truncation.
constexpr double two_pow_63 = 9223372036854775808.0;
constexpr double two_pow_64 = 18446744073709551616.0;

// The key in double quotes, as reports name members: "\"start\"".
std::string quoted_key(std::string_view key) {
    std::string text = "\"";
    text += key;
    text += '"';
    return text;
}

// The member key of the object data as an integer; a missing member is
// refused like a non-number.
std::optional<EventInteger> read_member(const Message& data, std::string_view key, std::string& reason) {
    // data is always an object here, because read_mirror_event refuses any other data before
    // read_load or read_write runs.
    const auto member = data.find(key);
    if (member == data.end()) {
        reason = quoted_key(key) + " is missing";
        return std::nullopt;
    }
    return read_event_integer(*member, quoted_key(key), reason);
}

std::string outside_text(std::string_view key, const EventInteger& index, const MirrorShape& shape) {
    // The index is printed signed when it is negative, so with cell_count 16 a "start" of -1 reads
    // "\"start\" -1 is outside 0 to 15".
    return quoted_key(key) + " " + index.text() + " is outside 0 to " + std::to_string(shape.cell_count - 1);
}

// A write: "value", then the cell named by shape.index_key. Returns the
// reason of a refusal, empty when event holds the change.
std::string read_write(const Message& data, const MirrorShape& shape, MirrorEvent& event) {
    std::string reason;
    // "value" is read before the index, so an event that lacks both reports only the missing
    // "value".
    const std::optional<EventInteger> value = read_member(data, wire::key_value, reason);
    if (!value) return reason;
    const std::optional<EventInteger> index = read_member(data, shape.index_key, reason);
    if (!index) return reason;
    if (!index->is_index_below(shape.cell_count)) return outside_text(shape.index_key, *index, shape);
    // bits fits a size_t here because it passed the check against cell_count; first is set only on
    // this path.
    event.first = static_cast<std::size_t>(index->bits);
    event.values.push_back(value->bits);
    return {};
}

// A load: "start", then "values" from it on. Returns the reason of a
// refusal, empty when event holds the change.
std::string read_load(const Message& data, const MirrorShape& shape, MirrorEvent& event) {
    std::string reason;
    const std::optional<EventInteger> start = read_member(data, wire::key_start, reason);
    if (!start) return reason;
    const auto found = data.find(wire::key_values);
    // A load without "values" is not refused: the event keeps no values and its default first.
    // "start" must still be an integer, but its range is not checked.
    if (found == data.end()) return {};
    const Message& values = *found;
    if (!values.is_array()) return quoted_key(wire::key_values) + " is not an array but " + values.type_name();
    // An empty array is also accepted before the range check, so any integer "start" passes when
    // nothing is loaded.
    if (values.empty()) return {};
    if (!start->is_index_below(shape.cell_count)) return outside_text(wire::key_start, *start, shape);
    // start is below cell_count here, so the sum cannot wrap. For example, with cell_count 16,
    // start 14 and 3 values, 17 > 16 and the load is refused.
    if (start->bits + values.size() > shape.cell_count) {
        return quoted_key(wire::key_values) + " holds " + std::to_string(values.size()) + " values from " +
               quoted_key(wire::key_start) + " " + start->text() + ", past " + std::string(shape.cell_word) + " " +
               std::to_string(shape.cell_count - 1);
    }
    event.values.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::string what = quoted_key(wire::key_values) + "[" + std::to_string(k) + "]";
        // Each element is named like "\"values\"[2]" in the reason. The first non-integer refuses
        // the whole load, and read_mirror_event clears the values already pushed.
        const std::optional<EventInteger> value = read_event_integer(values[k], what, reason);
        if (!value) return reason;
        event.values.push_back(value->bits);
    }
    // first is set only once every value has been read.
    event.first = static_cast<std::size_t>(start->bits);
    return {};
}

}  // namespace

std::string EventInteger::text() const {
    if (!negative) return std::to_string(bits);
    // A negative value keeps its two's-complement bits, so bits 2^64−1 with negative set prints
    // "-1".
    return std::to_string(static_cast<std::int64_t>(bits));
}

std::optional<EventInteger> read_event_integer(const Message& value, std::string_view what,
                                               std::string& reason) {
    EventInteger result;
    switch (value.type()) {
    case Message::value_t::boolean:
        // A boolean counts as the integer 1 or 0.
        result.bits = value.get<bool>() ? 1 : 0;
        return result;
    case Message::value_t::number_unsigned:
        result.bits = value.get<std::uint64_t>();
        return result;
    case Message::value_t::number_integer: {
        const auto signed_value = value.get<std::int64_t>();
        // The sign is kept in negative, and bits holds the same 64 bits unsigned.
        result.bits = static_cast<std::uint64_t>(signed_value);
        result.negative = signed_value < 0;
        return result;
    }
    case Message::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            reason = std::string(what) + " is not a finite number";
            return std::nullopt;
        }
        // trunc rounds toward zero, so 3.7 gives 3 and -2.5 gives -2.
        const double whole = std::trunc(number);
        // Whole values in [-2^63, 2^63) convert exactly to int64.
        if (whole >= -two_pow_63 && whole < two_pow_63) {
            const auto signed_value = static_cast<std::int64_t>(whole);
            result.bits = static_cast<std::uint64_t>(signed_value);
            result.negative = signed_value < 0;
            return result;
        }
        // Values in [2^63, 2^64), for example 1e19, fit only as uint64 and are never negative.
        if (whole >= 0.0 && whole < two_pow_64) {
            result.bits = static_cast<std::uint64_t>(whole);
            return result;
        }
        // For example, 1e20 or -1e19 is refused here.
        reason = std::string(what) + " " + compact_text(value) + " does not fit an integer";
        return std::nullopt;
    }
    default:
        // Strings, null, arrays, objects and binary values all land here.
        reason = std::string(what) + " is not a number but " + value.type_name();
        return std::nullopt;
    }
}

std::string_view MirrorEvent::sub_type() const {
    switch (kind) {
    case Kind::load:
        return wire::sub_load;
    case Kind::write:
        return wire::sub_write;
    case Kind::other:
        break;
    }
    // Kind::other has no sub type and yields an empty view.
    return {};
}

MirrorEvent read_mirror_event(const Message& envelope, const MirrorShape& shape) {
    MirrorEvent event;
    // An envelope that is not an object, or that has no string sub type or an unknown one, comes
    // back as a default MirrorEvent with no refusal and is not reported.
    if (!envelope.is_object()) return event;
    const auto sub_type = envelope.find(wire::key_message_sub_type);
    if (sub_type == envelope.end() || !sub_type->is_string()) return event;
    const auto& name = sub_type->get_ref<const std::string&>();
    if (name == wire::sub_load) event.kind = MirrorEvent::Kind::load;
    else if (name == wire::sub_write) event.kind = MirrorEvent::Kind::write;
    else return event;

    // A missing "data" reads as null, so the reason becomes "data is not an object but null".
    static const Message no_data;
    const auto found = envelope.find(wire::key_data);
    const Message& data = found == envelope.end() ? no_data : *found;
    if (!data.is_object()) {
        event.refusal = std::string("data is not an object but ") + data.type_name();
        return event;
    }
    event.refusal = event.kind == MirrorEvent::Kind::load ? read_load(data, shape, event)
                                                          : read_write(data, shape, event);
    // A refused event carries no values, so nothing partial is applied.
    if (event.refused()) event.values.clear();
    return event;
}

void report_refused_event(std::string_view mirror_name, const MirrorEvent& event) {
    // For example: "<mirror_name>: \"write\" event not applied: \"value\" is missing".
    console_err().write(std::string(mirror_name) + ": \"" + std::string(event.sub_type()) + "\" event not applied: " +
                        event.refusal + "\n");
}
