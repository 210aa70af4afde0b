// The Windows build of the panel (build-windows, made by scripts/windows.sh)
// under Wine on Xvfb, on the panel's fixed ports: it opens and draws, listens
// on 127.0.0.1 only, takes the Linux stand-in's and the Windows stand-in's
// events, ends with 0 by File > Quit and by a window close; and the Windows
// package, unpacked into an empty folder, starts. Skipped while there is no
// Windows build.
//
// What Wine cannot tell is not tested here: how long a close takes (a bare
// SDL2 window under Wine takes about 2 s to end) and the Windows console host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/x11/panel_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace panel_layout;

constexpr int bright = 200;  // zero bytes are drawn at about half that

class WindowsPanel : public PanelFixture {
protected:
    void SetUp() override {
        if (!windows_build_present()) GTEST_SKIP() << "no Windows build in " << windows_bin_dir();
    }
};

// The local addresses of the TCP sockets listening on a port, as the kernel
// lists them ("0100007F" is 127.0.0.1).
std::multiset<std::string> listening_addresses(int port) {
    std::multiset<std::string> addresses;
    for (const TcpSocket& s : tcp_sockets(port)) {
        if (s.state == TcpSocket::listen) addresses.insert(s.local_address);
    }
    return addresses;
}

TEST_F(WindowsPanel, OpensDrawsListensOnLoopbackOnlyAndEndsWithZeroOnAWindowClose) {
    start_panel("windows", Layout::fresh, Build::windows);
    EXPECT_EQ(origin.width, 1280);
    EXPECT_EQ(origin.height, 720);
    // The menu bar and the first windows are drawn over the background.
    const auto top = pixels({0, 0, 400, 120});
    const std::set<std::uint32_t> colours(top.begin(), top.end());
    EXPECT_GT(colours.size(), 4u) << "nothing drawn at the top of the window";

    // Under Wine the window may show a few seconds before the panel listens.
    ASSERT_TRUE(wait_until([] { return !listening_addresses(31337).empty() && !listening_addresses(31338).empty(); },
                           20s));
    EXPECT_EQ(listening_addresses(31337), std::multiset<std::string>{"0100007F"});
    EXPECT_EQ(listening_addresses(31338), std::multiset<std::string>{"0100007F"});

    ASSERT_TRUE(x.close_window(window));
    EXPECT_EQ(panel->wait_for(20s), 0) << panel->stderr_text();
}

TEST_F(WindowsPanel, LinuxStandinsInitImAndFourStepsArriveAndShowAndFileQuitEndsWithZero) {
    start_panel("windows", Layout::pinned, Build::windows);
    start_standin();
    // Its console lines end in CRLF; stdout_has reads them as lines.
    init_im_and_four_steps();
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

TEST_F(WindowsPanel, WindowsStandinsDemoShowsAndEveryFloodedEventArrives) {
    start_panel("windows", Layout::pinned, Build::windows);
    start_standin({"--demo"}, Build::windows);
    // The demo loads its program when the panel attaches, then steps.
    ASSERT_TRUE(stdout_has(R"(,"message_sub_type":"load","message_type":"event","origin":"QZ3_MK.instruction_memory"})"))
        << panel->stdout_text();
    ASSERT_TRUE(stdout_has(R"(,"message_sub_type":"write","message_type":"event","origin":"QZ3_MK.register_file"})"))
        << panel->stdout_text();
    EXPECT_TRUE(wait_until([&] { return cell_brightness(im_byte0_x, im_row0_y) >= bright; }, 5s))
        << "the demo's program is not shown";
    stop_standin();

    constexpr long long events = 5000;
    const std::size_t before = console_text().size();
    start_standin({"--flood", std::to_string(events)}, Build::windows);
    EXPECT_TRUE(wait_until(
        [&] {
            long long others = 0;
            return static_cast<long long>(printed_writes(console_text().substr(before), others).size()) >= events;
        },
        60s));
    long long others = 0;
    const auto writes = printed_writes(console_text().substr(before), others);
    long long in_order = 0;
    while (in_order < static_cast<long long>(writes.size()) &&
           writes[static_cast<std::size_t>(in_order)] ==
               std::make_pair(static_cast<int>(in_order % 256), static_cast<int>((in_order / 256) % 256))) {
        ++in_order;
    }
    EXPECT_EQ(static_cast<long long>(writes.size()), events);
    EXPECT_EQ(in_order, events);
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
}

// The zip that cpack makes (scripts/windows.sh), unpacked into an empty
// folder of the test's: the path of its one folder.
std::string unpack_zip(const TempDir& dir) {
    std::string zip;
    for (const auto& entry : std::filesystem::directory_iterator(VEDRIK_WINDOWS_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vedrik-", 0) == 0 && name.size() > 10 && name.substr(name.size() - 10) == "-win64.zip") {
            zip = entry.path().string();
        }
    }
    EXPECT_FALSE(zip.empty()) << "no vedrik-<version>-win64.zip in " << VEDRIK_WINDOWS_DIR;
    if (zip.empty()) return {};
    const std::string unpacked = dir.file("unpacked");
    std::filesystem::create_directories(unpacked);
    EXPECT_EQ(run_command("cd '" + unpacked + "' && cmake -E tar xf '" + zip + "'"), 0);
    return unpacked + "/" + std::filesystem::path(zip).stem().string();
}

bool holds(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

// A text as Windows keeps it in a version resource: UTF-16, little-endian.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// What the zip holds, each licence with its text, the README and the
// example; vedrik.exe's resources; and the panel started from there shows
// its window.
TEST_F(WindowsPanel, PackageUnpackedIntoAnEmptyFolderHoldsWhatItNamesAndStartsThePanel) {
    const std::string top = unpack_zip(dir);
    ASSERT_FALSE(top.empty());
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), top).generic_string());
    }
    EXPECT_EQ(files, (std::set<std::string>{
                         "README.txt", "README.md", "docs/panel.png", "run-demo.bat", "vedrik.exe", "qz3-standin.exe",
                         "minimal-simulator.exe", "SDL2.dll", "DejaVuSansMono.ttf", "examples/minimal_simulator.cpp",
                         "licences/vedrik.txt", "licences/SDL2.txt", "licences/nng.txt", "licences/dear-imgui.txt",
                         "licences/nlohmann-json.txt", "licences/mingw-w64-runtime.txt", "licences/gcc-runtime.txt",
                         "licences/dejavu-fonts.txt"}));

    // Each licence names its part and holds the text its notice requires.
    struct Licence {
        const char* file;
        std::vector<const char*> texts;
    };
    for (const Licence& l : {
             Licence{"vedrik.txt", {"the Vedrik developers", "Omar Cornut", "Niels Lohmann", "Permission is hereby granted"}},
             Licence{"SDL2.txt", {"Sam Lantinga", "This software is provided 'as-is'"}},
             Licence{"nng.txt", {"Staysail Systems", "Permission is hereby granted"}},
             Licence{"dear-imgui.txt", {"Omar Cornut", "Permission is hereby granted"}},
             Licence{"nlohmann-json.txt", {"Niels Lohmann", "Permission is hereby granted"}},
             Licence{"mingw-w64-runtime.txt", {"winpthreads", "mingw-w64"}},
             Licence{"gcc-runtime.txt", {"GCC RUNTIME LIBRARY EXCEPTION"}},
             Licence{"dejavu-fonts.txt", {"Bitstream", "DejaVu"}},
         }) {
        const std::string text = read_file(top + "/licences/" + l.file);
        for (const char* t : l.texts) EXPECT_TRUE(holds(text, t)) << l.file << " lacks " << t;
    }
    EXPECT_EQ(read_file(top + "/README.md"), read_file(VEDRIK_SOURCE_DIR "/README.md"));
    EXPECT_EQ(read_file(top + "/examples/minimal_simulator.cpp"),
              read_file(VEDRIK_SOURCE_DIR "/examples/minimal_simulator.cpp"));
    EXPECT_EQ(read_file(top + "/DejaVuSansMono.ttf"), read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    EXPECT_TRUE(holds(read_file(top + "/README.txt"), "licences\\"));

    // vedrik.exe: the manifest that declares it per-monitor DPI aware, the
    // icon's largest image, and the project's version.
    const std::string exe = read_file(top + "/vedrik.exe");
    EXPECT_TRUE(holds(exe, "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"));
    // Each image of the icon file, as the resource keeps it: the file's
    // directory gives each one's size and offset.
    const std::string icon = read_file(VEDRIK_SOURCE_DIR "/cmake/icons/vedrik.ico");
    ASSERT_GE(icon.size(), 6u);
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint8_t>(icon[at]) | static_cast<std::uint8_t>(icon[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at)) | static_cast<std::size_t>(u16(at + 2)) << 16; };
    const int images = u16(4);
    EXPECT_EQ(images, 4);
    for (int i = 0; i < images; ++i) {
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        ASSERT_LE(entry + 16, icon.size());
        const std::size_t size = u32(entry + 8), offset = u32(entry + 12);
        ASSERT_LE(offset + size, icon.size());
        EXPECT_TRUE(holds(exe, icon.substr(offset, size))) << "image " << i << " of cmake/icons/vedrik.ico";
    }
    // The version string follows its key, the key's end and padding to a
    // four-byte boundary.
    const auto key = exe.find(utf16("FileVersion") + std::string(2, '\0'));
    ASSERT_NE(key, std::string::npos) << "no version resource";
    EXPECT_NE(exe.substr(key, 40).find(utf16(VEDRIK_VERSION) + std::string(2, '\0')), std::string::npos);

    windows_programs = top;
    start_panel("package", Layout::fresh, Build::windows);
    EXPECT_EQ(origin.width, 1280);
}

// The Wine processes of this test's prefix whose command line names program.
int wine_processes_of(const std::string& prefix, const std::string& program) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = read_file("/proc/" + pid + "/cmdline");
        const std::string environ = read_file("/proc/" + pid + "/environ");
        if (holds(cmdline, program) && holds(environ, std::string("WINEPREFIX=") + prefix + '\0')) ++count;
    }
    return count;
}

// run-demo.bat starts the stand-in's demo and the panel; quitting the panel
// ends the stand-in too.
TEST_F(WindowsPanel, RunDemoBatEndsTheStandinItStartedWhenThePanelQuits) {
    const std::string top = unpack_zip(dir);
    ASSERT_FALSE(top.empty());
    windows_programs = top;
    panel_command = wine_command(top + "/run-demo.bat");
    start_panel("demo", Layout::fresh, Build::windows);
    ASSERT_TRUE(stdout_has(R"(,"message_sub_type":"load","message_type":"event","origin":"QZ3_MK.instruction_memory"})", 30s))
        << "the demo never attached: " << panel->stdout_text();
    EXPECT_EQ(wine_processes_of(wine->prefix, "qz3-standin.exe"), 1);
    EXPECT_EQ(quit_and_wait(), 0) << panel->stderr_text();
    EXPECT_TRUE(wait_until([&] { return wine_processes_of(wine->prefix, "qz3-standin.exe") == 0; }, 20s))
        << "the stand-in is still running";
}

}  // namespace
