#pragma once
// For the benchmarks whose measurement is a loop in one process, run by
// Google Benchmark: the flags they start from, and a reporter that prints
// Google Benchmark's own table and keeps each benchmark's aggregates over its
// repetitions, from which the program prints its ratios and its verdict.
//
//   std::vector<char*> args = benchmark_arguments(argc, argv);
//   int n = static_cast<int>(args.size());
//   benchmark::Initialize(&n, args.data());      // takes its --benchmark_* flags
//   cli.parse(n, args.data());                    // the program's own (bench_options.hpp)
//   ... benchmark::RegisterBenchmark(...)->Repetitions(r)->ReportAggregatesOnly();
//   AggregateReporter report;
//   benchmark::RunSpecifiedBenchmarks(&report);
//   report.cpu_seconds("name", "median");

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The command line with Google Benchmark's flags as these programs want them
// in front, so that any given on the command line wins: the repetitions of
// all benchmarks run interleaved in random order, so that a change in the
// machine's load falls on each of them alike.
inline std::vector<char*> benchmark_arguments(int argc, char** argv) {
    static std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleaved.data());
    return args;
}

// The largest of a benchmark's repetitions, as a statistic beside the median.
inline double largest(const std::vector<double>& values) {
    double m = values.empty() ? 0 : values.front();
    for (double v : values) m = v > m ? v : m;
    return m;
}

// Google Benchmark's console table, without colours (it goes into logs and
// the README as often as onto a terminal).
class AggregateReporter : public benchmark::ConsoleReporter {
public:
    AggregateReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred) continue;
            // The name as registered, with its arguments ("frame/256"),
            // without the iterations and repetitions asked for.
            const std::string& args = run.run_name.args;
            cpu_[run.run_name.function_name + (args.empty() ? "" : "/" + args)][run.aggregate_name] =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The processor time of one iteration of the benchmark, in seconds, as
    // the statistic ("mean", "median", or one added with ComputeStatistics)
    // of its repetitions gives it. Throws for a benchmark that did not run.
    double cpu_seconds(const std::string& name, const std::string& statistic) const {
        const auto benchmark = cpu_.find(name);
        if (benchmark == cpu_.end() || benchmark->second.count(statistic) == 0) {
            throw std::runtime_error("no " + statistic + " of " + name + " (not run, or it failed)");
        }
        return benchmark->second.at(statistic);
    }
    // The machine's description once, however many runs a program makes.
    bool ReportContext(const Context& context) override {
        if (!context_shown_) ConsoleReporter::ReportContext(context);
        context_shown_ = true;
        return true;
    }

private:
    std::map<std::string, std::map<std::string, double>> cpu_;
    bool context_shown_ = false;
};
