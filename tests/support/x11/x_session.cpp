/*
 * Runs a private Xvfb server for one test and works with it through a single Xlib connection
 * opened on first use: finding top-level windows by title, reading their geometry and the screen's
 * pixels, and injecting pointer and key input. The constructor blocks until the server has
 * reported its display number; everything afterwards reaches the server through that number, as
 * DISPLAY for shell commands or through xlib(). XTest input syncs before returning, so the server
 * holds the event before the caller starts waiting on its effect. Teardown closes the connection
 * before it terminates the server.
 */
#include "support/x11/x_session.hpp"

#include <csignal>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr auto server_start_limit = std::chrono::seconds(10);

}  // namespace

// Xvfb picks the first display number that is free (-displayfd) and writes
// it to its standard output once it listens.
XSession::XSession(const std::string& screen) {
    const std::string number_file = files_.file("display");
    server_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        {},
        "",
        number_file,
        files_.file("server-err.txt")});
    // Ends on a complete line or on the server's exit, so a server that dies early is reported
    // without waiting out the limit.
    const bool up = wait_until(
        [&] { return read_file(number_file).find('\n') != std::string::npos || !server_->running(); },
        server_start_limit);
    // Covers both a timeout and an early exit, and includes the server's error output.
    if (!up || !server_->running()) {
        throw std::runtime_error("could not start Xvfb: " + read_file(files_.file("server-err.txt")));
    }
    // stoi stops at the newline: "1\n" gives ":1".
    display_ = ":" + std::to_string(std::stoi(read_file(number_file)));
}

// SIGTERM, not the SIGKILL of ChildProcess: Xvfb then removes its lock file
// and socket.
XSession::~XSession() {
    if (xlib_ != nullptr) XCloseDisplay(xlib_);
    server_->signal(SIGTERM);
    // Waits at most 5 s; the result is not checked.
    server_->wait_for(std::chrono::seconds(5));
}

int XSession::run(const std::string& command, std::string* output, std::chrono::seconds timeout) {
    // The assignment prefix makes every X client of the command use this server, not the host's
    // display.
    return run_command("DISPLAY=" + display_ + " " + command, output, timeout);
}

namespace {

// A window that vanished between two requests is no reason to end the
// program (Xlib's default handler exits): its request reads as failed.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The window's title: WM_NAME, or _NET_WM_NAME where only that is set.
bool titled(Display* dpy, Window window, const std::string& title) {
    for (Atom property : {XA_WM_NAME, XInternAtom(dpy, "_NET_WM_NAME", False)}) {
        XTextProperty name{};
        // A property that is absent or empty is skipped, so a window with only _NET_WM_NAME still
        // matches.
        if (XGetTextProperty(dpy, window, &name, property) == 0 || name.value == nullptr) continue;
        // Compares exactly nitems bytes, without relying on a terminating nul.
        const bool same = std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title;
        XFree(name.value);
        if (same) return true;
    }
    return false;
}

}  // namespace

std::optional<unsigned long> XSession::window_now(const std::string& title) {
    Display* dpy = xlib();
    if (dpy == nullptr) return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<unsigned long> found;
    // Only direct children of the root are searched, not nested windows; a failed query gives no
    // window.
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (titled(dpy, children[i], title)) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<unsigned long> XSession::find_window(const std::string& title, std::chrono::seconds timeout) {
    std::optional<unsigned long> found;
    // Polls window_now until it finds the window or timeout passes; found then holds the last
    // attempt, empty on timeout.
    wait_until([&] { return (found = window_now(title)).has_value(); }, timeout);
    return found;
}

WindowGeometry XSession::geometry(unsigned long window) {
    WindowGeometry g;
    Display* dpy = xlib();
    XWindowAttributes attributes{};
    // A failed query gives a default WindowGeometry.
    if (dpy == nullptr || XGetWindowAttributes(dpy, window, &attributes) == 0) return g;
    Window child = 0;
    // Translates the window's origin to root coordinates, so x and y are screen positions even for
    // a nested window.
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

Display* XSession::xlib() {
    if (xlib_ == nullptr) {
        // Installed before opening, for the whole process. A failed open leaves xlib_ null, and
        // the next call tries again.
        XSetErrorHandler(ignore_x_errors);
        xlib_ = XOpenDisplay(display_.c_str());
    }
    return xlib_;
}

// Through XTest, as a pointing device moves it: xdotool's mousemove warps the
// pointer, which SDL's X11 back end does not take as motion (it follows
// XInput2's raw motion), so that Dear ImGui would still see the old position.
// XSync: the server has the request before this returns.
void XSession::move(int x, int y) {
    Display* dpy = xlib();
    if (dpy == nullptr) return;
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

void XSession::press_button(bool down, unsigned button) {
    Display* dpy = xlib();
    if (dpy == nullptr) return;
    XTestFakeButtonEvent(dpy, button, down ? True : False, CurrentTime);
    XSync(dpy, False);
}

void XSession::click(int x, int y) {
    move(x, y);
    press_button(true);
    press_button(false);
}

void XSession::type(const std::string& text) { run("xdotool type --delay 60 '" + text + "'"); }

void XSession::type_keys(const std::vector<std::string>& keys, std::chrono::milliseconds interval) {
    Display* dpy = xlib();
    if (dpy == nullptr) return;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Sleeps only between keys, not after the last.
        if (i > 0) std::this_thread::sleep_for(interval);
        const std::string& key = keys[i];
        // "+name" only presses and "-name" only releases; a single "+" or "-" is a key name in its
        // own right.
        const bool half = key.size() > 1 && (key[0] == '+' || key[0] == '-');
        const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(key.c_str() + (half ? 1 : 0)));
        if (!half || key[0] == '+') XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        if (!half || key[0] == '-') XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }
}

bool XSession::key(const std::string& name, const std::function<bool()>& held_long_enough,
                   std::chrono::milliseconds limit) {
    // Through xdotool, unlike type_keys. The key is released even when the wait fails, and the
    // result tells whether held_long_enough was seen.
    run("xdotool keydown " + name);
    const bool seen = wait_until(held_long_enough, limit);
    run("xdotool keyup " + name);
    return seen;
}

std::vector<std::uint32_t> XSession::pixels(int x, int y, int width, int height) {
    if (xlib() == nullptr) return {};
    // Reads from the root window, so coordinates are screen positions and any overlapping window
    // shows.
    XImage* image = XGetImage(xlib_, DefaultRootWindow(xlib_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        // Row-major with the top 8 bits masked off: in a 3-wide region, column 1 of row 2 is at
        // index 7.
        for (int col = 0; col < width; ++col) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    return out;
}

bool XSession::close_window(unsigned long window) {
    // A connection of its own, closed again before returning.
    Display* dpy = XOpenDisplay(display_.c_str());
    if (dpy == nullptr) return false;
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    // A WM_DELETE_WINDOW request, which asks the window's program to close it instead of
    // destroying it.
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    Status ok = XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
    XCloseDisplay(dpy);
    // True means only that the event was sent, not that the window closed.
    return ok != 0;
}
