#pragma once
// The allocator setting of every process that takes envelopes off the
// sockets: vedrik, the stand-in and the benchmarks make it first thing in
// main, before any thread starts, so that the benchmarks measure what the
// panel does.

// Keeps memory the process freed for its next allocations.
//
// A ping with 10000 values decodes into a JSON array of about 160 kB and the
// panel builds and frees values of that size a thousand times in a row. By
// default glibc serves such blocks with mmap and gives them back on free, so
// every one costs a fresh set of page faults, which on a virtual machine is
// several times the JSON work itself (bench/README.md has the figures).
//
// Raises glibc's mmap and trim thresholds to mmap_threshold_bytes, so blocks
// below it come from the heap and at most that much free heap is kept.
//
// And keeps one heap for every thread: envelopes are decoded on nng's
// threads and freed on the main thread, and glibc gives a thread's own heap
// (arena) back to the system only from its top, which that thread's next
// allocations hold up; after a stream, each of nng's arenas kept its
// high-water mark. With one heap, what the main thread frees goes back once
// more than the trim threshold is free at its top.
void keep_freed_memory_for_reuse();

inline constexpr int mmap_threshold_bytes = 4 << 20;
