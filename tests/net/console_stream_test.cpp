// The console's streams with their writer threads: texts from many threads
// reach the console whole and in the order each thread handed them in, a
// console that takes nothing never holds a writer, and what waits is bounded
// by the taker through has_room and written out by drain.

#include "messaging/console.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a console received, with a gate that can stop it taking anything, as
// a paused terminal or an unread pipe does.
struct FakeConsole {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::string text;
    int writes = 0;

    ConsoleStream::Sink sink() {
        return [this](std::string_view t) {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] { return open; });
            text.append(t);
            ++writes;
        };
    }
    void set_open(bool o) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = o;
        }
        opened.notify_all();
    }
    std::string taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
};

TEST(ConsoleStream, TextsFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    FakeConsole console;
    ConsoleStream stream(console.sink(), console.sink());
    stream.start_writer();
    constexpr int threads = 4;
    constexpr int lines = 3000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int k = 0; k < lines; ++k) {
                stream.write("thread " + std::to_string(t) + " line " + std::to_string(k) + " " +
                             std::string(static_cast<std::size_t>(k % 50), '.') + "\n");
            }
        });
    }
    for (auto& w : writers) w.join();
    ASSERT_TRUE(stream.drain(Clock::now() + 20s));

    std::map<int, int> next;
    std::istringstream in(console.taken());
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        int t = -1, k = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &k), 2) << line;
        ASSERT_EQ(line.size(), line.find(' ', line.find("line ") + 5) + 1 + static_cast<std::size_t>(k % 50))
            << "a line broken by another: " << line;
        ASSERT_EQ(k, next[t]++) << "thread " << t;
    }
    EXPECT_EQ(count, threads * lines);
}

// A console that takes nothing: writes return at once, has_room turns false
// once room_bytes wait, drain gives up at its deadline, and everything comes
// out, in order, once the console takes output again.
TEST(ConsoleStream, AConsoleThatTakesNothingNeverHoldsTheWriter) {
    FakeConsole console;
    console.set_open(false);
    constexpr std::size_t room = 10000;
    ConsoleStream stream(console.sink(), console.sink(), room);
    stream.start_writer();

    std::string expected;
    for (int k = 0; stream.has_room(); ++k) {
        ASSERT_LT(k, 10000) << "has_room never turned false";
        const std::string line = "line " + std::to_string(k) + "\n";
        stream.write(line);
        expected += line;
    }
    EXPECT_GE(stream.waiting_bytes(), room);
    EXPECT_LT(stream.waiting_bytes(), room + 16);  // the last line past the bound, no more
    // More still goes in without waiting: the bound is the taker's to keep.
    stream.write("after\n");
    expected += "after\n";
    EXPECT_FALSE(stream.drain(Clock::now() + 50ms));

    console.set_open(true);
    ASSERT_TRUE(stream.drain(Clock::now() + 20s));
    EXPECT_TRUE(stream.has_room());
    EXPECT_EQ(stream.waiting_bytes(), 0u);
    EXPECT_EQ(console.taken(), expected);
    EXPECT_LE(console.writes, 3) << "a console that fell behind gets the backlog in few writes";
}

// Before its writer starts a stream writes straight through, so that what
// redirects std::cout (a test's capture) sees each text at once.
TEST(ConsoleStream, WithoutAWriterTextGoesStraightToTheDirectSink) {
    FakeConsole direct, threaded;
    ConsoleStream stream(direct.sink(), threaded.sink(), 4);
    stream.write("one line past the room\n");
    EXPECT_EQ(direct.taken(), "one line past the room\n");
    EXPECT_TRUE(stream.has_room());
    EXPECT_EQ(threaded.taken(), "");
}

}  // namespace
