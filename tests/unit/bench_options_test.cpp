/*
 * Tests that BenchOptions fills the variables it was bound to from a benchmark's command line. It
 * reads named options as "--name value" or "--name=value", fills positionals in the order they
 * were declared, makes a path option absolute and checks --only against the declared parts. Each
 * test builds a fresh Parsed, whose constructor binds its fields, so every case starts from known
 * defaults. try_parse returns the error text, while parse ends the program.
 */
#include "support/bench_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A benchmark's command line: two named values, a path, two counts and its parts.
struct Parsed {
    // These defaults are what the rejection test expects to find unchanged after a failed parse.
    int rounds = 5;
    double window = 6;
    std::string vedrik = "default";
    long long events = 200000;
    int repeats = 3;
    Selection only;
    BenchOptions cli{"some_bench", "[EVENTS [REPEATS]] [--rounds N] [--window S] [--vedrik PATH] [--only ...]"};

    Parsed() {
        cli.option("--rounds", rounds);
        cli.option("--window", window);
        cli.path_option("--vedrik", vedrik);
        cli.positional("EVENTS", events);
        cli.positional("REPEATS", repeats);
        cli.only({"idle", "start", "ping"}, only);
    }
    // Takes the arguments by value and puts the program name in front as argv[0], so the cases
    // list only what follows it.
    std::optional<std::string> parse(std::vector<const char*> args) {
        args.insert(args.begin(), "some_bench");
        return cli.try_parse(static_cast<int>(args.size()), args.data());
    }
};

TEST(BenchOptions, ReadsNamedValuesEitherWayAndCountsInOrder) {
    Parsed p;
    // "40000" fills EVENTS and "7" fills REPEATS even with options between them, because
    // positionals are taken in declaration order.
    ASSERT_EQ(p.parse({"40000", "--rounds", "2", "--window=2.5", "7"}), std::nullopt);
    EXPECT_EQ(p.rounds, 2);
    EXPECT_EQ(p.window, 2.5);
    EXPECT_EQ(p.events, 40000);
    EXPECT_EQ(p.repeats, 7);
    EXPECT_EQ(p.vedrik, "default");
    // A Selection with nothing chosen runs every part.
    EXPECT_TRUE(p.only.runs("idle") && p.only.runs("ping"));  // no --only: every part

    Parsed later;  // the last of a repeated option holds
    ASSERT_EQ(later.parse({"--rounds=1", "--rounds", "9"}), std::nullopt);
    EXPECT_EQ(later.rounds, 9);
    EXPECT_EQ(later.events, 200000);
}

TEST(BenchOptions, OnlyRunsThePartsNamed) {
    Parsed one;
    ASSERT_EQ(one.parse({"--only", "start"}), std::nullopt);
    EXPECT_TRUE(one.only.runs("start"));
    EXPECT_FALSE(one.only.runs("idle"));

    Parsed two;
    ASSERT_EQ(two.parse({"--only=idle,ping"}), std::nullopt);
    EXPECT_TRUE(two.only.runs("idle"));
    EXPECT_TRUE(two.only.runs("ping"));
    EXPECT_FALSE(two.only.runs("start"));
}

TEST(BenchOptions, APathIsMadeAbsolute) {
    Parsed p;
    ASSERT_EQ(p.parse({"--vedrik", "build/vedrik"}), std::nullopt);
    const std::filesystem::path made(p.vedrik);
    EXPECT_TRUE(made.is_absolute()) << p.vedrik;
    // Comparing against current_path()/build/vedrik shows that the relative path was resolved
    // against the working directory.
    EXPECT_EQ(made.lexically_normal(), (std::filesystem::current_path() / "build" / "vedrik").lexically_normal());
}

TEST(BenchOptions, RejectsWhatIsNotDeclaredAndKeepsTheDefaults) {
    const struct {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--nope", "1"}, "unknown option --nope"},
        {{"--nope=1"}, "unknown option --nope"},
        {{"--rounds"}, "--rounds needs a value"},
        {{"--rounds", "many"}, "bad value for --rounds: \"many\""},
        {{"--rounds=3x"}, "bad value for --rounds: \"3x\""},
        {{"--rounds="}, "bad value for --rounds: \"\""},
        {{"--window", "1.5s"}, "bad value for --window: \"1.5s\""},
        {{"--vedrik="}, "bad value for --vedrik: \"\""},
        {{"--only", "memory"}, "bad value for --only: \"memory\" (parts: idle, start, ping)"},
        {{"--only", "idle,"}, "bad value for --only: \"idle,\" (parts: idle, start, ping)"},
        {{"1e5"}, "bad EVENTS: \"1e5\""},
        {{"1", "2", "3"}, "unexpected argument 3"},
    };
    // A fresh Parsed for each case; a partial list such as "idle," is rejected whole rather than
    // choosing idle.
    for (const auto& c : cases) {
        Parsed p;
        EXPECT_EQ(p.parse(c.args), c.error) << c.args.front();
        EXPECT_EQ(p.rounds, 5) << c.args.front();
        EXPECT_EQ(p.window, 6) << c.args.front();
        EXPECT_TRUE(p.only.chosen.empty()) << c.args.front();
    }
}

// parse writes "name: error" and then the usage line to stderr and exits with 2; --help exits with
// 0.
TEST(BenchOptionsDeathTest, ABadOptionEndsTheProgramWithTwoAndSaysWhy) {
    Parsed p;
    const char* args[] = {"some_bench", "--rounds", "x"};
    EXPECT_EXIT(p.cli.parse(3, args), testing::ExitedWithCode(2),
                "some_bench: bad value for --rounds: \"x\"\nusage: some_bench ");
    const char* help[] = {"some_bench", "--help"};
    EXPECT_EXIT(p.cli.parse(2, help), testing::ExitedWithCode(0), "");
}

}  // namespace
