#include "support/x11/panel_fixture.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// How long the panel's threads stay asleep, with no processor time spent,
// before it counts as settled: several refresh periods, longer than any
// pause between the frames of one burst.
constexpr auto quiet = 100ms;

// Debian's Wine: the loader of 64-bit programs and its server, not on PATH.
constexpr const char* wine_loader = "/usr/lib/wine/wine64";
constexpr const char* wine_server = "/usr/lib/wine/wineserver";

// The clear colour of the panel's window, (0.45, 0.55, 0.60).
constexpr std::uint32_t background = 0x738C99;

// Compares the three low bytes one by one, allowing 2 per channel and ignoring the top byte:
// 0x738C99 and 0x758A99 differ by 2, 2 and 0, so they match.
bool near_colour(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    }
    return true;
}

}  // namespace

// Pastes the configured directory at compile time.
std::string PanelFixture::windows_bin_dir() { return VEDRIK_WINDOWS_DIR "/bin"; }

// Needs both the built executable and the Wine loader.
bool PanelFixture::windows_build_present() {
    return std::filesystem::exists(windows_bin_dir() + "/vedrik.exe") && std::filesystem::exists(wine_loader);
}

// Returns only the loader and the program. Callers must merge wine->env into the child's
// environment themselves.
std::vector<std::string> PanelFixture::wine_command(const std::string& program) {
    if (!wine) {
        wine = std::make_unique<WineSession>();
        wine->prefix = dir.file("wine");
        // A prefix made once for the run (VEDRIK_WINE_TEMPLATE, by
        // scripts/test.sh) is copied; otherwise Wine makes one on first use.
        // The copy links the files of drive_c, which Wine only reads (its
        // DLLs, over 600 MB), and copies the files beside it: the registry,
        // which it rewrites, and the wineserver's lock.
        const char* made = std::getenv("VEDRIK_WINE_TEMPLATE");
        // An empty VEDRIK_WINE_TEMPLATE counts as unset.
        const bool copied = made != nullptr && *made != '\0';
        if (copied) {
            namespace fs = std::filesystem;
            fs::copy(made, wine->prefix,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links);
            // Top-level regular files are removed before copy_file, which would otherwise fail on
            // the existing hard link. Each gets its own copy, so rewriting it leaves the template
            // untouched.
            for (const auto& entry : fs::directory_iterator(made)) {
                if (!entry.is_regular_file()) continue;
                const fs::path own = fs::path(wine->prefix) / entry.path().filename();
                fs::remove(own);
                fs::copy_file(entry.path(), own);
            }
        }
        wine->env = {{"WINEPREFIX", wine->prefix}, {"WINEDEBUG", "-all"}, {"DISPLAY", x.display()}};
        // A wineserver of the session's own, started first and kept until
        // the teardown, so that no program of the test owns the session.
        std::string env_text;
        // The variables become shell assignments placed before each command.
        for (const auto& [k, v] : wine->env) env_text += k + "='" + v + "' ";
        // Starts the wineserver persistent (-p), so it outlives the programs that use it.
        run_command(env_text + wine_server + " -p >/dev/null 2>&1");
        // Without a template, wineboot builds the prefix, with up to 120 s allowed.
        if (!copied) run_command(env_text + wine_loader + " wineboot -i >/dev/null 2>&1", nullptr, 120s);
    }
    return {wine_loader, program};
}

PanelFixture::WineSession::~WineSession() {
    // Stops (-k) the wineserver of this prefix alone.
    run_command("WINEPREFIX='" + prefix + "' " + wine_server + " -k >/dev/null 2>&1");
}

void PanelFixture::start_panel(const std::string& run_name, Layout layout, Build build) {
    run_dir = dir.file(run_name);
    std::filesystem::create_directories(run_dir);
    // The pinned layout copies panel.ini into the run directory, which is the panel's working
    // directory, as imgui.ini, and then appends panel_ini_extra.
    if (layout == Layout::pinned) {
        std::filesystem::copy_file(std::filesystem::path(VEDRIK_E2E_DIR) / "panel.ini", run_dir + "/imgui.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(run_dir + "/imgui.ini", std::ios::app) << panel_ini_extra;
    }
    std::map<std::string, std::string> env = panel_env;
    env["DISPLAY"] = x.display();
    // VEDRIK_E2E_PANEL: another build of the panel to drive, to compare.
    const char* other = std::getenv("VEDRIK_E2E_PANEL");
    // A non-empty VEDRIK_E2E_PANEL replaces the built binary.
    std::vector<std::string> argv{other != nullptr && *other != '\0' ? other : VEDRIK_BINARY};
    if (build == Build::windows) {
        argv = wine_command(windows_programs + "/vedrik.exe");
        // map::insert keeps existing keys, so panel_env and DISPLAY win over Wine's values.
        env.insert(wine->env.begin(), wine->env.end());
    }
    // panel_command replaces the whole command line, while the environment above is still used.
    if (!panel_command.empty()) argv = panel_command;
    panel = std::make_unique<ChildProcess>(
        ChildProcess::Options{argv, env, run_dir, panel_stdout_path.empty() ? run_dir + "/stdout.txt" : panel_stdout_path,
                              run_dir + "/stderr.txt"});
    auto found = x.find_window("Vedrik", 20s);
    ASSERT_TRUE(found.has_value()) << panel->stderr_text();
    window = *found;
    origin = x.geometry(window);
    // Near the bottom-right corner no window is drawn in either layout: the
    // background there is the first frame on the screen.
    const PanelRegion corner{origin.width - 10, origin.height - 10, 1, 1};
    // Polls the corner pixel for up to 20 s until it shows the clear colour.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto p = pixels(corner);
            return p.size() == 1 && near_colour(p[0], background);
        },
        20s))
        << "the window never showed its first frame: " << panel->stderr_text();
    ASSERT_TRUE(settle()) << "the panel never settled after its start";
}

void PanelFixture::start_standin(std::vector<std::string> extra, Build build) {
    std::vector<std::string> argv{STANDIN_BINARY};
    std::map<std::string, std::string> env;
    if (build == Build::windows) {
        argv = wine_command(windows_programs + "/qz3-standin.exe");
        env = wine->env;
    }
    argv.push_back("--quiet");
    // Extra arguments follow --quiet. For the native build, env is empty, so the parent's
    // environment is passed unchanged.
    argv.insert(argv.end(), extra.begin(), extra.end());
    standin = std::make_unique<ChildProcess>(
        ChildProcess::Options{argv, env, dir.path(), dir.file("standin-out.txt"), dir.file("standin-err.txt")});
    // Waits up to 10 s for established connections on both local ports.
    ASSERT_TRUE(wait_until([] { return established(31337) && established(31338); }, 10s))
        << "the stand-in never connected";
}

void PanelFixture::stop_standin() {
    standin->signal(SIGTERM);
    ASSERT_TRUE(standin->wait_for(5s).has_value()) << "the stand-in did not stop";
}

void PanelFixture::attach_component() {
    component = std::make_unique<Endpoint>(component_url, EndpointKind::bus_dial);
    ASSERT_TRUE(component->connect());
    ASSERT_TRUE(component->wait_for_peer(10s));
    // This end attaches once it has the panel's protocol header; the panel's
    // end once it has read this one's.
    ASSERT_TRUE(wait_until([] { return taken_connections(31337) >= 1; }, 10s))
        << "the panel never took the connection";
    const std::string out = panel->stdout_text();
    // Records the stdout line count at attach time; send_paced counts against it.
    paced_base_ = std::count(out.begin(), out.end(), '\n');
    paced_sent_ = 0;
}

bool PanelFixture::send_paced(const std::string& sub_type, const Message& data, const std::string& from) {
    constexpr long long ahead = 8;  // half the send queue
    // Lets at most 8 sent messages stay unprinted. With base 10 and 20 sent, it first waits for 22
    // lines, and returns false without sending if they never come.
    if (!stdout_lines_reach(paced_base_ + paced_sent_ - ahead)) return false;
    component->send(MessageKind::event, sub_type, data, from, "");
    ++paced_sent_;
    return true;
}

std::chrono::nanoseconds PanelFixture::panel_cpu() const { return activity_of(panel->pid()).cpu; }

// Polls every 5 ms. It succeeds once neither process has a running thread and their summed
// processor time has not moved for 100 ms, or once the panel has exited. It returns false at the
// limit.
bool PanelFixture::settle(std::chrono::milliseconds limit) {
    // The X server too: input it has not yet passed on is still to come.
    const auto both = [&] {
        const ProcessActivity p = activity_of(panel->pid()), s = activity_of(x.server_pid());
        return ProcessActivity{p.cpu + s.cpu, p.running || s.running};
    };
    const auto deadline = Clock::now() + limit;
    ProcessActivity last = both();
    auto still_since = Clock::now();
    while (Clock::now() < deadline) {
        if (!panel->running()) return true;
        std::this_thread::sleep_for(5ms);
        const ProcessActivity now = both();
        if (now.running || now.cpu != last.cpu) {
            still_since = Clock::now();
        } else if (Clock::now() - still_since >= quiet) {
            return true;
        }
        last = now;
    }
    return false;
}

void PanelFixture::wait_woken(std::chrono::nanoseconds before, const std::string& step) {
    // A panel that exits counts as woken. A miss is recorded as a non-fatal failure, so the test
    // goes on.
    if (!wait_until([&] { return !panel->running() || panel_cpu() != before; }, 5s)) {
        ADD_FAILURE() << "the panel never woke for " << step;
    }
}

void PanelFixture::click(int dx, int dy, std::chrono::milliseconds settle_limit) {
    const auto before = panel_cpu();
    x.click(origin.x + dx, origin.y + dy);
    wait_woken(before, "the click at " + std::to_string(dx) + "," + std::to_string(dy));
    settle(settle_limit);
}

void PanelFixture::right_click(int dx, int dy, std::chrono::milliseconds settle_limit) {
    const auto before = panel_cpu();
    x.move(origin.x + dx, origin.y + dy);
    // Button 3 is pressed and released at the moved pointer.
    x.press_button(true, 3);
    x.press_button(false, 3);
    wait_woken(before, "the right click at " + std::to_string(dx) + "," + std::to_string(dy));
    settle(settle_limit);
}

// Does not wait for the panel to settle; it only polls shown for up to 10 s.
bool PanelFixture::click_until(int dx, int dy, const std::function<bool()>& shown, const std::string& what) {
    x.click(origin.x + dx, origin.y + dy);
    if (wait_until(shown, 10s)) return true;
    ADD_FAILURE() << "after the click at " << dx << "," << dy << " the window never showed " << what;
    return false;
}

void PanelFixture::park_pointer() {
    const auto before = panel_cpu();
    x.move(origin.x + panel_layout::idle_x, origin.y + panel_layout::idle_y);
    wait_woken(before, "the pointer moving away");
    settle();
}

void PanelFixture::type(const std::string& text) {
    const auto before = panel_cpu();
    x.type(text);
    wait_woken(before, "typing \"" + text + "\"");
    settle();
}

void PanelFixture::type_keys(const std::vector<std::string>& keys, std::chrono::milliseconds interval) {
    const auto before = panel_cpu();
    x.type_keys(keys, interval);
    wait_woken(before, "typing " + std::to_string(keys.size()) + " keys");
    settle();
}

void PanelFixture::press(const std::string& key, PanelRegion watched, std::chrono::milliseconds settle_limit) {
    const auto before = panel_cpu();
    const auto image = pixels(watched);
    // x.key gets a check for whether the watched region differs from its image before the key.
    x.key(key, [&] { return pixels(watched) != image; }, 1s);
    wait_woken(before, key);
    settle(settle_limit);
}

std::string PanelFixture::console_text() const {
    std::string out = panel->stdout_text();
    std::string lines;
    lines.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Drops a '\r' only when a '\n' follows, so CRLF output compares like LF output.
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        lines += out[i];
    }
    return lines;
}

bool PanelFixture::stdout_has(const std::string& text, std::chrono::milliseconds limit) {
    return wait_until([&] { return console_text().find(text) != std::string::npos; }, limit);
}

bool PanelFixture::stdout_lines_reach(long long lines, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            const std::string out = panel->stdout_text();
            // Counts newline characters, so a final line without a newline is not counted.
            return std::count(out.begin(), out.end(), '\n') >= lines;
        },
        limit);
}

int PanelFixture::cell_brightness(int dx, int dy) {
    int brightest = 0;
    // Samples a 12 by 8 box centred on the point, relative to the window.
    for (std::uint32_t p : pixels({dx - 6, dy - 4, 12, 8})) {
        const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        // Uses the luma weights 0.2126, 0.7152 and 0.0722 in integer form: pure green gives 182,
        // and white gives 255.
        brightest = std::max(brightest, (2126 * r + 7152 * g + 722 * b) / 10000);
    }
    return brightest;
}

std::vector<std::uint32_t> PanelFixture::pixels(PanelRegion r) {
    // Offsets are relative to the window's top left corner on the screen.
    return x.pixels(origin.x + r.x, origin.y + r.y, r.width, r.height);
}

bool PanelFixture::pixels_become(PanelRegion region, const std::vector<std::uint32_t>& expected,
                                 std::chrono::milliseconds limit) {
    return wait_until([&] { return pixels(region) == expected; }, limit);
}

long PanelFixture::differing_pixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // Each pixel beyond the shorter vector counts as differing: lengths 10 and 12 with one
    // mismatch give 3.
    long n = static_cast<long>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

void PanelFixture::init_im_and_four_steps() {
    using namespace panel_layout;
    constexpr int bright = 200;  // zero bytes are drawn at about half that
    click(init_im_x, init_im_y);
    // Each click waits for the panel to wake and settle before the next.
    for (int i = 0; i < 4; ++i) click(step_x, step_y);

    const std::string expected =
        envelope_line("QZ3_MK.instruction_memory", "load", R"({"start":0,"values":[69634,73731,12546,327683]})") +
        envelope_line("QZ3_MK.register_file", "write", R"({"register_number":1,"value":1})") +
        envelope_line("QZ3_MK.data_memory", "write", R"({"address":0,"value":1})") +
        envelope_line("QZ3_MK.register_file", "write", R"({"register_number":3,"value":1})") +
        envelope_line("QZ3_MK.data_memory", "write", R"({"address":0,"value":5})");
    // The five lines must appear in this order, back to back, as one substring of the console
    // text.
    ASSERT_TRUE(stdout_has(expected)) << panel->stdout_text();

    // Drawn in the frame that printed the last of them, or the next.
    wait_until([&] { return cell_brightness(im_byte0_x, im_row0_y) >= bright &&
                            cell_brightness(dm_byte0_x, dm_row0_y) >= bright; },
               5s);
    EXPECT_GE(cell_brightness(im_byte0_x, im_row0_y), bright) << "word 0 = 0x00011002: byte 0 is 02";
    EXPECT_LT(cell_brightness(im_byte3_x, im_row0_y), bright) << "its byte 3 is 00";
    EXPECT_GE(cell_brightness(dm_byte0_x, dm_row0_y), bright) << "data byte 0 is 05";
}

int PanelFixture::quit_and_wait() {
    // "File" sits at the left of the main menu bar; "Quit" is the first item
    // of its menu. Left of the "Main" window the menu covers nothing but the
    // background.
    const PanelRegion quit_item{1, 24, 7, 10};
    const auto closed = pixels(quit_item);
    // Watches a piece of the menu's first item and waits until it changes from its closed look.
    if (!click_until(18, 9, [&] { return pixels(quit_item) != closed; }, "the File menu")) return -1;
    // Clicks the Quit item directly, without waiting for a settle.
    x.click(origin.x + 28, origin.y + 30);
    auto code = panel->wait_for(10s);
    if (!code) ADD_FAILURE() << "the panel did not end within 10 s of File > Quit";
    return code ? *code : -1;
}

std::string envelope_line(const char* origin, const char* sub_type, const std::string& data) {
    // Builds the exact line expected on stdout, keys in the order written, ending in a newline.
    return std::string("{\"data\":") + data + ",\"destination\":\"\",\"message_sub_type\":\"" + sub_type +
           "\",\"message_type\":\"event\",\"origin\":\"" + origin + "\"}\n";
}

std::vector<std::pair<int, int>> printed_writes(const std::string& out, long long& others) {
    std::vector<std::pair<int, int>> writes;
    std::istringstream in(out);
    others = 0;
    for (std::string line; std::getline(in, line);) {
        int address = -1, value = -1;
        // Lines that fit the data-memory write pattern and yield both numbers become (address,
        // value) pairs. Every other line is counted in others.
        if (std::sscanf(line.c_str(), R"({"data":{"address":%d,"value":%d},"destination":"","message_sub_type":"write","message_type":"event","origin":"QZ3_MK.data_memory"})",
                        &address, &value) == 2) {
            writes.emplace_back(address, value);
        } else {
            ++others;
        }
    }
    return writes;
}
