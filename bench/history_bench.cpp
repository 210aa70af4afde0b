// The record of changes: what it costs the panel to keep it, to show a
// moment from it, and to hold it full.
//
//   - Recording: processor time per event of Panel::dispatch (print, route,
//     apply, record) of the event stream's data-memory writes, in frames of
//     333 events (20000 a second at 60 frames a second), each frame's output
//     flushed to a file; the panel with its record full (1,000,000 entries,
//     so that every entry drops the oldest) against the same panel with
//     recording off, in alternating blocks. Goal: within 5 %.
//   - Showing a moment: processor time of HistoryWindow::choose (the
//     mirrors as of the entry and its cells) of random entries among
//     1,000,000 recorded changes, against a plain copy of the mirrors.
//     Goal: under 5 ms.
//   - Memory: the process's resident set before and after the record is
//     filled, and what the record's storage holds. Goal: under 64 MB.
//
// Run: build/bench/history_bench [BLOCKS]   (default 21 blocks each side)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame.hpp"
#include "messaging/wire_names.hpp"
#include "support/stats.hpp"

namespace {

constexpr int events_per_frame = 333;
constexpr int frames_per_block = 60;
constexpr double recording_goal = 1.05;
constexpr double moment_goal_ms = 5.0;
constexpr double memory_goal_mb = 64.0;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kb;
            return kb;
        }
    }
    return -1;
}

// The stand-in's flood: event i writes (i / 256) % 256 at address i % 256.
std::vector<Message> flood(int count) {
    std::vector<Message> events;
    for (int i = 0; i < count; ++i) {
        events.push_back(make_envelope(MessageKind::event, std::string(wire::sub_write),
                                       Message{{"address", i % 256}, {"value", (i / 256) % 256}},
                                       std::string(wire::data_memory), ""));
    }
    return events;
}

// Processor time per event of one block of frames.
double block_us(Panel& panel, const std::vector<Message>& events) {
    const double start = thread_cpu_seconds();
    std::size_t next = 0;
    for (int f = 0; f < frames_per_block; ++f) {
        for (int e = 0; e < events_per_frame; ++e) {
            panel.dispatch(events[next]);
            next = (next + 1) % events.size();
        }
        std::cout.flush();
    }
    return (thread_cpu_seconds() - start) * 1e6 / (frames_per_block * events_per_frame);
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::vector<Message> events = flood(65536);

    // Every printed envelope goes to a file, as the panel's console would.
    const std::string out_path = "/tmp/history_bench_" + std::to_string(::getpid()) + ".out";
    std::ofstream out(out_path);
    std::streambuf* console = std::cout.rdbuf(out.rdbuf());

    Panel recording("", ""), plain("", "");
    plain.history.enabled = false;
    const long rss_empty_kb = resident_kb();
    // The record full: from here on every entry drops the oldest.
    const double fill_start = thread_cpu_seconds();
    while (recording.history.last() < History::default_capacity) {
        for (int e = 0; e < events_per_frame; ++e) recording.dispatch(events[(recording.history.last()) % events.size()]);
        std::cout.flush();
    }
    const double fill_s = thread_cpu_seconds() - fill_start;
    const long rss_full_kb = resident_kb();

    std::vector<double> on, off;
    block_us(recording, events);
    block_us(plain, events);
    for (int b = 0; b < blocks; ++b) {
        on.push_back(block_us(recording, events));
        off.push_back(block_us(plain, events));
    }

    // Moments among the 1,000,000 changes held.
    std::mt19937 random(7);
    std::vector<double> choose_ms, copy_ms;
    const History& record = recording.history;
    Mirrors sink;
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t entry = record.first() + random() % (record.last() - record.first() + 1);
        double start = thread_cpu_seconds();
        recording.history_window.choose(entry);
        choose_ms.push_back((thread_cpu_seconds() - start) * 1e3);
        start = thread_cpu_seconds();
        sink = recording.history_window.shown();
        copy_ms.push_back((thread_cpu_seconds() - start) * 1e3);
    }
    std::cout.rdbuf(console);
    std::remove(out_path.c_str());

    const double on_us = median(on), off_us = median(off);
    const double choose_median = median(choose_ms);
    const double choose_max = *std::max_element(choose_ms.begin(), choose_ms.end());
    const double rss_mb = static_cast<double>(rss_full_kb - rss_empty_kb) / 1024.0;
    const double held_mb = static_cast<double>(record.memory_bytes()) / (1024.0 * 1024.0);

    std::printf("recording: %d blocks of %d events each side, median processor time per event\n", blocks,
                frames_per_block * events_per_frame);
    std::printf("| record | us per event | ratio |\n|---|---|---|\n");
    std::printf("| off | %.3f | 1.000 |\n| on, full | %.3f | %.3f |\n", off_us, on_us, on_us / off_us);
    std::printf("goal: within %.0f %%: %s\n\n", (recording_goal - 1) * 100, on_us / off_us <= recording_goal ? "met" : "not met");

    std::printf("showing a moment among %llu changes held (entries %llu to %llu), 2000 random entries\n",
                static_cast<unsigned long long>(record.last() - record.first() + 1),
                static_cast<unsigned long long>(record.first()), static_cast<unsigned long long>(record.last()));
    std::printf("| | median ms | max ms |\n|---|---|---|\n");
    std::printf("| copy of the mirrors | %.4f | %.4f |\n", median(copy_ms), *std::max_element(copy_ms.begin(), copy_ms.end()));
    std::printf("| choose an entry | %.4f | %.4f |\n", choose_median, choose_max);
    std::printf("goal: under %.0f ms: %s\n\n", moment_goal_ms, choose_max < moment_goal_ms ? "met" : "not met");

    std::printf("memory: resident set %.1f MB above the two panels with empty records; the record's storage %.1f MB "
                "(filled in %.2f s of processor time)\n",
                rss_mb, held_mb, fill_s);
    std::printf("goal: under %.0f MB: %s\n", memory_goal_mb, rss_mb < memory_goal_mb ? "met" : "not met");
    return sink.registers[0] == 255 ? 1 : 0;  // keeps the copy
}
