/*
 * Sends each stream's text straight to its sink under the lock until start_writer runs, then
 * through waiting_, which the writer thread swaps out and hands whole to the descriptor. One mutex
 * guards both paths; writing_ counts the batch in flight so has_room and drain still see it, and
 * taken_ wakes drain after each batch.
 */
#include "messaging/console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Hands text to a file descriptor whole, however many writes the system
// takes. A descriptor that fails for good (closed) takes nothing more of it.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
#ifdef _WIN32
        // _write takes an unsigned count, so the text goes at most 1 << 30 bytes per call.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        const int n = ::_write(fd, text.data(), chunk);
#else
        const ssize_t n = ::write(fd, text.data(), text.size());
#endif
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
#ifndef _WIN32
        // A descriptor someone made non-blocking: wait until it takes more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
#endif
        // No bytes taken, or any other error: the rest of the text is dropped rather than retried.
        return;
    }
}

// Flushes after every text, so whatever redirects the stream sees each line at once.
ConsoleStream::Sink stream_sink(std::ostream& stream) {
    return [&stream](std::string_view text) {
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.flush();
    };
}

ConsoleStream::Sink descriptor_sink(int fd) {
    return [fd](std::string_view text) { write_all(fd, text); };
}

}  // namespace

ConsoleStream::ConsoleStream(Sink direct, Sink threaded, std::size_t room_bytes)
    : direct_(std::move(direct)), threaded_(std::move(threaded)), room_bytes_(room_bytes) {}

ConsoleStream::~ConsoleStream() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the writer cannot miss it between checking its predicate and
        // waiting.
        stop_ = true;
    }
    text_ready_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void ConsoleStream::start_writer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threaded_on_) return;
    threaded_on_ = true;
    writer_ = std::thread(&ConsoleStream::run, this);
}

void ConsoleStream::write(std::string_view text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!threaded_on_) {
        // Under the lock: texts from two threads never mix.
        direct_(text);
        return;
    }
    // Only a write that finds waiting_ empty wakes the writer; later ones join the text its next
    // swap takes.
    const bool was_empty = waiting_.empty();
    waiting_.append(text);
    lock.unlock();
    if (was_empty) text_ready_.notify_one();
}

bool ConsoleStream::has_room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: with 16 MiB of room, 10 MiB waiting and 7 MiB being written leave none.
    return waiting_.size() + writing_ < room_bytes_;
}

std::size_t ConsoleStream::waiting_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + writing_;
}

bool ConsoleStream::drain(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return taken_.wait_until(lock, deadline, [&] { return waiting_.empty() && writing_ == 0; });
}

void ConsoleStream::run() {
    std::string batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        text_ready_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        // A stop still writes what waits first, so the destructor's join waits for every text.
        if (waiting_.empty()) return;  // stopped, everything written
        // Everything waiting goes in one write: a slow console then costs one
        // system call per batch, not per line.
        batch.swap(waiting_);
        writing_ = batch.size();
        lock.unlock();
        threaded_(batch);
        batch.clear();
        // A buffer grown past kept_capacity_bytes by a burst is freed; a smaller one is reused by
        // the next swap.
        if (batch.capacity() > kept_capacity_bytes) std::string().swap(batch);
        lock.lock();
        writing_ = 0;
        if (waiting_.capacity() > kept_capacity_bytes && waiting_.empty()) std::string().swap(waiting_);
        taken_.notify_all();
    }
}

ConsoleStream& console_out() {
    // Never destroyed: see the header.
    static ConsoleStream* const out = new ConsoleStream(stream_sink(std::cout), descriptor_sink(1));
    return *out;
}

ConsoleStream& console_err() {
    static ConsoleStream* const err = new ConsoleStream(stream_sink(std::cerr), descriptor_sink(2));
    return *err;
}

void start_console_writers() {
    // What stdio and the C++ streams hold goes out before the descriptors
    // are written behind their back.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    console_out().start_writer();
    console_err().start_writer();
}

void console_printf(ConsoleStream& stream, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    // Measuring pass: a null buffer gives the length without the terminator, and it consumes args,
    // hence the copy for the second pass.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative result (a format error) or an empty text writes nothing.
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        stream.write(text);
    }
    va_end(again);
}

bool consoles_have_room() { return console_out().has_room() && console_err().has_room(); }

bool drain_consoles(std::chrono::steady_clock::time_point deadline) {
    // Both wait against one deadline, so the whole wait stays within it; err is drained even when
    // out timed out.
    const bool out = console_out().drain(deadline);
    const bool err = console_err().drain(deadline);
    return out && err;
}
