#include "messaging/process_memory.hpp"

#ifndef _WIN32
#include <malloc.h>
#endif

// The thresholds are glibc's: on Windows the C library's heap has none.

void keep_freed_memory_for_reuse() {
#ifndef _WIN32
    mallopt(M_MMAP_THRESHOLD, mmap_threshold_bytes);
    mallopt(M_TRIM_THRESHOLD, mmap_threshold_bytes);
    mallopt(M_ARENA_MAX, 1);
#endif
}
