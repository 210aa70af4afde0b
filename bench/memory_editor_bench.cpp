// Processor time of one headless Dear ImGui frame that draws a MemoryEditor
// window, over 256 bytes (the baseline), 1 MiB and 64 MiB, measured in the
// same run by Google Benchmark: each benchmark's repetition is a round of
// frames, the rounds of the three interleaved in random order. The list
// clipper limits the work to the visible lines, so the larger frames should
// cost the same as the baseline: the goal is 64 MiB within 5 %.
//
// Run: build/bench/memory_editor_bench [--benchmark_...]
//      (prints Google Benchmark's table, then the medians and the ratios)

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "imgui.h"
#include "include/imgui_memory_editor.hpp"
#include "support/bench_options.hpp"
#include "support/benchmark_runs.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr std::size_t baseline_size = 256;
constexpr std::size_t sizes[] = {baseline_size, std::size_t{1} << 20, std::size_t{64} << 20};
constexpr int rounds = 31;
constexpr int frames_per_round = 200;
constexpr int warmup_frames = 20;
constexpr double goal_ratio = 1.05;
// The window shows about ten lines, fewer than the baseline's sixteen, so all
// three sizes draw the same number of lines and all of them scroll.
constexpr float window_width = 800.0f;
constexpr float window_height = 220.0f;

struct Subject {
    std::vector<ImU8> mem;
    MemoryEditor editor;
    std::string title;
    std::function<void()> draw;

    explicit Subject(std::size_t size) : mem(size), title("Memory " + std::to_string(size)) {
        for (std::size_t b = 0; b < size; ++b) mem[b] = static_cast<ImU8>(b * 7);
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(window_width, window_height), ImGuiCond_Always);
            editor.draw_window(title.c_str(), mem.data(), mem.size(), 0);
        };
    }
};

std::string name_of(std::size_t size) { return "editor frame/" + std::to_string(size); }

int run(int argc, char** argv) {
    std::vector<char*> args = benchmark_arguments(argc, argv);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    BenchOptions("memory_editor_bench", "[--benchmark_... (Google Benchmark's)]").parse(n, args.data());

    HeadlessImGui ui;
    std::vector<std::unique_ptr<Subject>> subjects;
    for (std::size_t size : sizes) {
        subjects.push_back(std::make_unique<Subject>(size));
        Subject& s = *subjects.back();
        // Lay the window out and warm the caches.
        ui.set_draw(s.draw);
        ui.frames(warmup_frames);
        benchmark::RegisterBenchmark(name_of(size).c_str(),
                                     [&ui, subject = &s](benchmark::State& state) {
                                         ui.set_draw(subject->draw);
                                         for (auto _ : state) ui.frame();
                                     })
            ->Iterations(frames_per_round)
            ->Repetitions(rounds)
            ->ReportAggregatesOnly()
            ->Unit(benchmark::kMicrosecond);
    }
    AggregateReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();

    const double base = report.cpu_seconds(name_of(baseline_size), "median");
    std::printf("\nmedian processor time of one editor frame over %d rounds of %d frames, ratio to %zu bytes:\n",
                rounds, frames_per_round, baseline_size);
    std::printf("| memory | us per frame | ratio |\n|---|---|---|\n");
    double last_ratio = 0.0;
    for (std::size_t size : sizes) {
        const double m = report.cpu_seconds(name_of(size), "median");
        last_ratio = m / base;
        std::printf("| %zu bytes | %.2f | %.3f |\n", size, m * 1e6, last_ratio);
    }
    const bool met = last_ratio <= goal_ratio;
    std::printf("goal (64 MiB within %.0f %% of 256 bytes): %s\n", (goal_ratio - 1.0) * 100.0, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "memory_editor_bench: %s\n", e.what());
        return 2;
    }
}
