// The record of changes: what it costs the panel to keep it, to show a
// moment from it, and to hold it full. Recording and showing a moment are
// Google Benchmark benchmarks, whose repetitions run interleaved in random
// order; the program prints their ratios and verdicts after Google
// Benchmark's table.
//
//   - Recording: processor time per event of Panel::dispatch (print, route,
//     apply, record) of the event stream's data-memory writes, in frames of
//     333 events (20000 a second at 60 frames a second), each frame's output
//     flushed to a file; the panel with its record full (1,000,000 entries,
//     so that every entry drops the oldest) against the same panel with
//     recording off, in blocks of 60 frames, the median block of each.
//     Goal: within 5 %.
//   - Showing a moment: processor time of HistoryWindow::choose (the
//     mirrors as of the entry and its cells) of random entries among
//     1,000,000 recorded changes, one a repetition, against a plain copy of
//     the mirrors. Goal: the slowest under 5 ms.
//   - Memory: the process's resident set before and after the record is
//     filled, and what the record's storage holds. Goal: under 64 MB.
//
// Run: build/bench/history_bench [BLOCKS] [--benchmark_...]
//      (default 21 blocks each side; Google Benchmark's flags besides)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "frame.hpp"
#include "messaging/wire_names.hpp"
#include "support/bench_options.hpp"
#include "support/benchmark_runs.hpp"
#include "support/proc_stats.hpp"

namespace {

constexpr int events_per_frame = 333;
constexpr int frames_per_block = 60;
constexpr int default_blocks = 21;
constexpr int moments = 2000;
constexpr double recording_goal = 1.05;
constexpr double moment_goal_ms = 5.0;
constexpr double memory_goal_mb = 64.0;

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

// One frame's events through the panel, and its output flushed.
void frame(Panel& panel, const std::vector<Message>& events, std::size_t& next) {
    for (int e = 0; e < events_per_frame; ++e) {
        panel.dispatch(events[next]);
        next = (next + 1) % events.size();
    }
    std::cout.flush();
}

long resident_kb() { return static_cast<long>(status_kb(static_cast<int>(::getpid()), "VmRSS")); }

int run(int argc, char** argv) {
    std::vector<char*> args = benchmark_arguments(argc, argv);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    int blocks = default_blocks;
    BenchOptions cli("history_bench", "[BLOCKS] [--benchmark_... (Google Benchmark's)]");
    cli.positional("BLOCKS", blocks);
    cli.parse(n, args.data());
    blocks = std::max(1, blocks);
    const std::vector<Message> events = flood(65536);

    // Every printed envelope goes to a file, as the panel's console would;
    // the figures to what standard output was.
    const std::string out_path = "/tmp/history_bench_" + std::to_string(::getpid()) + ".out";
    std::ofstream out(out_path);
    std::ostream figures(std::cout.rdbuf());
    std::streambuf* console = std::cout.rdbuf(out.rdbuf());

    Panel recording("", ""), plain("", "");
    plain.history.enabled = false;
    const long rss_empty_kb = resident_kb();
    // The record full: from here on every entry drops the oldest.
    const auto fill_start = this_thread_cpu();
    std::size_t next_on = 0, next_off = 0;
    while (recording.history.last() < History::default_capacity) frame(recording, events, next_on);
    const double fill_s = std::chrono::duration<double>(this_thread_cpu() - fill_start).count();
    const long rss_full_kb = resident_kb();

    // A block of each before the measured ones.
    for (int f = 0; f < frames_per_block; ++f) {
        frame(recording, events, next_on);
        frame(plain, events, next_off);
    }
    const auto recording_benchmark = [&](const char* name, Panel& panel, std::size_t& next) {
        benchmark::RegisterBenchmark(name,
                                     [&events, subject = &panel, at = &next](benchmark::State& state) {
                                         for (auto _ : state) frame(*subject, events, *at);
                                         state.SetItemsProcessed(state.iterations() * events_per_frame);
                                     })
            ->Iterations(frames_per_block)
            ->Repetitions(blocks)
            ->ReportAggregatesOnly()
            ->Unit(benchmark::kMicrosecond);
    };
    recording_benchmark("recording/off", plain, next_off);
    recording_benchmark("recording/on, full", recording, next_on);

    // Moments among the 1,000,000 changes held, one a repetition.
    const History& record = recording.history;
    std::mt19937 random(7);
    std::vector<std::uint64_t> entries;
    for (int i = 0; i < moments; ++i) entries.push_back(record.first() + random() % (record.last() - record.first() + 1));
    std::size_t next_entry = 0;
    Mirrors sink;
    const auto moment_benchmark = [&](const char* name, auto body) {
        benchmark::RegisterBenchmark(name,
                                     [body](benchmark::State& state) {
                                         for (auto _ : state) body();
                                     })
            ->Iterations(1)
            ->Repetitions(moments)
            ->ComputeStatistics("max", largest)
            ->ReportAggregatesOnly()
            ->Unit(benchmark::kMillisecond);
    };
    moment_benchmark("moment/copy of the mirrors", [&] {
        sink = recording.history_window.shown();
        benchmark::DoNotOptimize(sink);
    });
    moment_benchmark("moment/choose an entry", [&] {
        recording.history_window.choose(entries[next_entry]);
        next_entry = (next_entry + 1) % entries.size();
    });

    // Recording apart from showing moments, whose walks through the record
    // would leave the caches cold for the next recording block.
    AggregateReporter report;
    report.SetOutputStream(&figures);
    benchmark::RunSpecifiedBenchmarks(&report, "^recording/");
    benchmark::RunSpecifiedBenchmarks(&report, "^moment/");
    benchmark::Shutdown();
    std::cout.rdbuf(console);
    std::remove(out_path.c_str());

    const double off_us = report.cpu_seconds("recording/off", "median") * 1e6 / events_per_frame;
    const double on_us = report.cpu_seconds("recording/on, full", "median") * 1e6 / events_per_frame;
    const double choose_median = report.cpu_seconds("moment/choose an entry", "median") * 1e3;
    const double choose_max = report.cpu_seconds("moment/choose an entry", "max") * 1e3;
    const double rss_mb = static_cast<double>(rss_full_kb - rss_empty_kb) / 1024.0;
    const double held_mb = static_cast<double>(record.memory_bytes()) / (1024.0 * 1024.0);

    std::printf("\nrecording: %d blocks of %d events each side, median processor time per event\n", blocks,
                frames_per_block * events_per_frame);
    std::printf("| record | us per event | ratio |\n|---|---|---|\n");
    std::printf("| off | %.3f | 1.000 |\n| on, full | %.3f | %.3f |\n", off_us, on_us, on_us / off_us);
    std::printf("goal: within %.0f %%: %s\n\n", (recording_goal - 1) * 100, on_us / off_us <= recording_goal ? "met" : "not met");

    std::printf("showing a moment among %llu changes held (entries %llu to %llu), %d random entries\n",
                static_cast<unsigned long long>(record.last() - record.first() + 1),
                static_cast<unsigned long long>(record.first()), static_cast<unsigned long long>(record.last()), moments);
    std::printf("| | median ms | max ms |\n|---|---|---|\n");
    std::printf("| copy of the mirrors | %.4f | %.4f |\n", report.cpu_seconds("moment/copy of the mirrors", "median") * 1e3,
                report.cpu_seconds("moment/copy of the mirrors", "max") * 1e3);
    std::printf("| choose an entry | %.4f | %.4f |\n", choose_median, choose_max);
    std::printf("goal: under %.0f ms: %s\n\n", moment_goal_ms, choose_max < moment_goal_ms ? "met" : "not met");

    std::printf("memory: resident set %.1f MB above the two panels with empty records; the record's storage %.1f MB "
                "(filled in %.2f s of processor time)\n",
                rss_mb, held_mb, fill_s);
    std::printf("goal: under %.0f MB: %s\n", memory_goal_mb, rss_mb < memory_goal_mb ? "met" : "not met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "history_bench: %s\n", e.what());
        return 2;
    }
}
