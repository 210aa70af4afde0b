#pragma once
// The command line of a benchmark program, one parser for all of them. Each
// program declares what it takes, with the variables that hold the defaults:
//
//   Options o;                                    // its defaults
//   BenchOptions cli("run_bench", "[--rounds N] [--only rate|overshoot]");
//   cli.option("--rounds", o.rounds);             // --rounds 3 or --rounds=3
//   cli.positional("EVENTS", events);             // counts given in order, each optional
//   cli.only({"rate", "overshoot"}, o.only);      // --only rate or --only rate,overshoot
//   cli.parse(argc, argv);
//   if (o.only.runs("rate")) ...
//
// --help prints the usage and ends the program with 0. Anything else that is
// not declared (an unknown option, a missing or malformed value, a part that
// does not exist, a count too many) prints one line that names it and then
// the usage on standard error, and ends the program with exit code 2. Values
// are read whole: "3x" is not a count.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

// The parts of a benchmark that --only chose; all of them without it.
struct Selection {
    std::vector<std::string> chosen;
    bool runs(std::string_view part) const {
        if (chosen.empty()) return true;
        for (const std::string& p : chosen) {
            if (p == part) return true;
        }
        return false;
    }
};

class BenchOptions {
public:
    BenchOptions(std::string program, std::string usage) : program_(std::move(program)), usage_(std::move(usage)) {}
    BenchOptions(const BenchOptions&) = delete;  // its setters hold on to it
    BenchOptions& operator=(const BenchOptions&) = delete;

    // "--name VALUE" or "--name=VALUE" into a number or a text.
    template <class T>
    void option(std::string name, T& into) {
        options_.push_back({std::move(name), [&into](const std::string& text) { return read(text, into); }});
    }
    // A program or file to run, made absolute, since a child starts in a
    // directory of its own.
    void path_option(std::string name, std::string& into) {
        options_.push_back({std::move(name), [&into](const std::string& text) {
                                if (text.empty()) return false;
                                into = std::filesystem::absolute(text).string();
                                return true;
                            }});
    }
    // A count given without a name, after those declared before it.
    template <class T>
    void positional(std::string name, T& into) {
        positionals_.push_back({std::move(name), [&into](const std::string& text) { return read(text, into); }});
    }
    // "--only PART[,PART...]": the parts of the benchmark to run, each one of
    // parts, into chosen.
    void only(std::vector<std::string> parts, Selection& chosen) {
        parts_ = std::move(parts);
        options_.push_back({"--only", [this, &chosen](const std::string& text) {
                                std::vector<std::string> read;
                                for (std::size_t start = 0; start <= text.size();) {
                                    const std::size_t comma = std::min(text.find(',', start), text.size());
                                    const std::string part = text.substr(start, comma - start);
                                    if (!is_part(part)) return false;
                                    read.push_back(part);
                                    start = comma + 1;
                                }
                                chosen.chosen = std::move(read);
                                return true;
                            }});
    }

    // Reads the arguments after the program's name; what is wrong with them,
    // or nothing.
    std::optional<std::string> try_parse(int argc, const char* const* argv) {
        std::size_t next_positional = 0;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                const std::size_t equals = arg.find('=');
                const std::string name = arg.substr(0, equals);
                const Setter* option = find(name);
                if (option == nullptr) return "unknown option " + name;
                std::string value;
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    return name + " needs a value";
                }
                if (!option->set(value)) return "bad value for " + name + ": \"" + value + "\"" + parts_hint(name);
            } else {
                if (next_positional == positionals_.size()) return "unexpected argument " + arg;
                const Setter& positional = positionals_[next_positional++];
                if (!positional.set(arg)) return "bad " + positional.name + ": \"" + arg + "\"";
            }
        }
        return std::nullopt;
    }

    // try_parse, ending the program on --help (0) or on an error (2).
    void parse(int argc, const char* const* argv) {
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("usage: %s %s\n", program_.c_str(), usage_.c_str());
                std::exit(0);
            }
        }
        if (const auto error = try_parse(argc, argv)) {
            std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program_.c_str(), error->c_str(), program_.c_str(),
                         usage_.c_str());
            std::exit(2);
        }
    }
    void parse(int argc, char** argv) { parse(argc, const_cast<const char* const*>(argv)); }

private:
    struct Setter {
        std::string name;
        std::function<bool(const std::string&)> set;
    };

    template <class T>
    static bool read(const std::string& text, T& into) {
        if constexpr (std::is_same_v<T, std::string>) {
            into = text;
            return true;
        } else {
            static_assert(std::is_arithmetic_v<T>, "an option is a number or a text");
            T value{};
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || ptr != end) return false;
            into = value;
            return true;
        }
    }

    const Setter* find(const std::string& name) const {
        for (const Setter& option : options_) {
            if (option.name == name) return &option;
        }
        return nullptr;
    }
    bool is_part(const std::string& part) const {
        for (const std::string& p : parts_) {
            if (p == part) return true;
        }
        return false;
    }
    std::string parts_hint(const std::string& name) const {
        if (name != "--only") return "";
        std::string hint = " (parts: ";
        for (std::size_t k = 0; k < parts_.size(); ++k) hint += (k > 0 ? ", " : "") + parts_[k];
        return hint + ")";
    }

    std::string program_;
    std::string usage_;
    std::vector<Setter> options_;
    std::vector<Setter> positionals_;
    std::vector<std::string> parts_;
};
