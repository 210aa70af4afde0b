// The real vedrik with its standard output a terminal that is slow or never
// read, on both kinds of display, while the stand-in streams events: the
// window still answers a click and closes, and a slow terminal still gets
// every envelope, in order.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

// A pseudo-terminal for the panel's standard output. Its slave stays open
// here too, so that the terminal lives on after the panel ends. Raw, as a
// terminal program reading its input would set it: no line ends rewritten.
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        slave_path_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        termios raw{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave_, TCSANOW, &raw);
        }
    }
    ~Terminal() {
        stop_reading();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return slave_ >= 0; }
    const std::string& slave_path() const { return slave_path_; }

    // Reads what the panel writes at about bytes_per_second, as a terminal
    // that shows it at its own pace, on a thread of its own until
    // stop_reading.
    void read_at(std::size_t bytes_per_second) {
        reader_ = std::thread([this, bytes_per_second] {
            constexpr auto tick = 10ms;
            const std::size_t per_tick = std::max<std::size_t>(1, bytes_per_second / 100);
            std::string chunk(per_tick, '\0');
            while (!stop_) {
                // A read of a pty returns a few kB at most: read until the
                // tick's share is in or nothing more waits.
                std::size_t taken = 0;
                pollfd p{master_, POLLIN, 0};
                while (taken < per_tick && ::poll(&p, 1, taken == 0 ? 10 : 0) == 1) {
                    const ssize_t n = ::read(master_, chunk.data(), per_tick - taken);
                    if (n <= 0) break;
                    taken += static_cast<std::size_t>(n);
                    std::lock_guard<std::mutex> lock(mutex_);
                    text_.append(chunk.data(), static_cast<std::size_t>(n));
                }
                std::this_thread::sleep_for(tick);
            }
        });
    }
    void stop_reading() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string text_;
};

class SlowConsole : public OnEachDisplay {
protected:
    // The "Highlight changes" check box: a click there shows at once.
    const PanelRegion check_box{highlight_switch_x - 6, highlight_switch_y - 6, 12, 12};
    // The main menu bar right of "File", where the panel tells that the
    // console holds events back.
    const PanelRegion menu_bar_note{60, 2, 400, 14};

    // Toggles the check box and waits until the window shows it; then puts it
    // back, waiting the same (the pointer now hovers it, which shows too).
    void window_answers_clicks() {
        const auto before = pixels(check_box);
        ASSERT_TRUE(click_until(highlight_switch_x, highlight_switch_y, [&] { return pixels(check_box) != before; },
                                "the check box toggled during the stream"));
        const auto toggled = pixels(check_box);
        ASSERT_TRUE(click_until(highlight_switch_x, highlight_switch_y, [&] { return pixels(check_box) != toggled; },
                                "the check box toggled back during the stream"));
    }

    // Closes the window as a window manager does; the panel must end, with 0.
    void close_and_expect_exit() {
        ASSERT_TRUE(x.close_window(window));
        const std::optional<int> code = panel->wait_for(10s);
        ASSERT_TRUE(code.has_value()) << "still running 10 s after the close";
        EXPECT_EQ(*code, 0) << panel->stderr_text();
    }

    Terminal terminal;
};

// A terminal that shows about 2000 lines a second, a third of the stream's
// pace: the console falls behind, the window does not, and every envelope
// reaches the terminal, in the order sent.
TEST_P(SlowConsole, ASlowTerminalGetsEveryEnvelopeInOrderAndTheWindowAnswersMeanwhile) {
    ASSERT_TRUE(terminal.ok());
    panel_stdout_path = terminal.slave_path();
    terminal.read_at(280000);
    start_panel();
    constexpr int events = 12000;
    start_standin({"--flood", std::to_string(events), "--rate", "6000"});
    ASSERT_TRUE(wait_until([&] { return terminal.text().size() > 20000; }, 20s)) << "the stream never started";

    window_answers_clicks();

    long long others = 0;
    ASSERT_TRUE(wait_until(
        [&] { return static_cast<int>(printed_writes(terminal.text(), others).size()) >= events; }, 120s))
        << "printed " << printed_writes(terminal.text(), others).size() << " of " << events;
    const auto writes = printed_writes(terminal.text(), others);
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        ASSERT_EQ(writes[i], std::make_pair(i % 256, (i / 256) % 256)) << "event " << i;
    }
    EXPECT_EQ(others, 0) << "lines that are no event of the stream";
    close_and_expect_exit();
}

// A terminal paused (Ctrl+S) under a flood at full speed until the console's
// 16 MB are full and the panel holds events back, then showing 4 MB a second
// (Ctrl+Q). Every envelope
// reaches the terminal, in order, with no input to wake the panel: when the
// console has room again, the events that waited for it are taken by frames
// of their own.
TEST_P(SlowConsole, EventsHeldBackForAPausedTerminalAreAllPrintedOnceItResumes) {
    ASSERT_TRUE(terminal.ok());
    panel_stdout_path = terminal.slave_path();
    start_panel();
    const auto quiet_bar = pixels(menu_bar_note);
    // About 17.5 MB of lines: past the console's bound.
    constexpr int events = 140000;
    start_standin({"--flood", std::to_string(events)});
    ASSERT_TRUE(wait_until([&] { return pixels(menu_bar_note) != quiet_bar; }, 60s))
        << "the panel never held events back for the console";
    terminal.read_at(4'000'000);

    long long others = 0;
    ASSERT_TRUE(wait_until(
        [&] { return static_cast<int>(printed_writes(terminal.text(), others).size()) >= events; }, 120s))
        << "printed " << printed_writes(terminal.text(), others).size() << " of " << events;
    const auto writes = printed_writes(terminal.text(), others);
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        ASSERT_EQ(writes[i], std::make_pair(i % 256, (i / 256) % 256)) << "event " << i;
    }
    EXPECT_TRUE(wait_until([&] { return pixels(menu_bar_note) == quiet_bar; }, 10s))
        << "the note that events are held back stayed";
    close_and_expect_exit();
}

// A terminal nobody reads: the console's waiting text fills, the panel says
// it holds events back, and the window still answers and closes.
TEST_P(SlowConsole, ATerminalNobodyReadsHoldsNeitherTheWindowNorItsClose) {
    ASSERT_TRUE(terminal.ok());
    panel_stdout_path = terminal.slave_path();
    start_panel();
    const auto quiet_bar = pixels(menu_bar_note);
    start_standin({"--flood", "1000000000"});
    ASSERT_TRUE(wait_until([&] { return pixels(menu_bar_note) != quiet_bar; }, 60s))
        << "the panel never said that the console holds events back";

    window_answers_clicks();
    close_and_expect_exit();
}

INSTANTIATE_TEST_SUITE_P(Display, SlowConsole, testing::Values(Vsync::refused, Vsync::granted), vsync_name);

}  // namespace
