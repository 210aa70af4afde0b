#pragma once
// The process's standard output and standard error, written in the order the
// texts are handed in, each text whole.
//
// A console can be slow (a terminal, a Windows console), paused (Ctrl+S, a
// selection in a Windows console) or never read (a pipe nobody drains). So
// that none of that holds the window, vedrik's main starts a writer thread
// per stream (start_console_writers): from then on write only appends to the
// text waiting for the console, and the writer hands it to the stream's file
// descriptor. The waiting text is bounded by its taker, not by write: the
// frame driver takes no messages from the inbox while a stream has no room
// (has_room), and the bus endpoint stops receiving meanwhile, so a stalled
// console holds the sender back instead of filling memory.
//
// Until the writers are started (the stand-in, the tests and the benchmarks
// never start them) write goes straight to std::cout or std::cerr and
// flushes, so that what redirects those streams still sees every line.
//
// Threads: write, has_room and waiting_bytes from any thread; start_writer
// and drain on the main thread. The two streams live until the process ends
// (they are never destroyed), so a writer still blocked in the system's write
// at exit stops with the process.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class ConsoleStream {
public:
    // Hands one text to the console, whole; may block as long as the console does.
    using Sink = std::function<void(std::string_view)>;

    // Waiting text beyond which has_room is false.
    static constexpr std::size_t default_room_bytes = std::size_t{16} << 20;
    // Waiting text kept allocated between two writes; a larger buffer is
    // given back once written.
    static constexpr std::size_t kept_capacity_bytes = std::size_t{1} << 20;

    // direct: what write calls before start_writer; threaded: what the writer
    // thread calls after it.
    ConsoleStream(Sink direct, Sink threaded, std::size_t room_bytes = default_room_bytes);
    // Writes out what waits (however long the sink takes) and joins the writer.
    ~ConsoleStream();
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

    // Starts the writer thread; once only. Main thread.
    void start_writer();
    // Any thread: the text goes to the console after everything handed in
    // before it, in one piece.
    void write(std::string_view text);
    // Any thread: less than room_bytes wait for the console (always true
    // without a writer).
    bool has_room() const;
    // Any thread: bytes handed in and not yet taken by the console.
    std::size_t waiting_bytes() const;
    // Waits until the console has taken everything handed in so far, or until
    // deadline; true when it has.
    bool drain(std::chrono::steady_clock::time_point deadline);

private:
    void run();

    Sink direct_;
    Sink threaded_;
    const std::size_t room_bytes_;
    mutable std::mutex mutex_;
    std::condition_variable text_ready_;  // the writer waits for text or the stop
    std::condition_variable taken_;       // drain waits for the writer
    std::string waiting_;                 // handed in, not yet given to the writer
    std::size_t writing_ = 0;             // bytes the writer is handing to the console
    bool threaded_on_ = false;
    bool stop_ = false;
    std::thread writer_;
};

// The process's standard output and standard error.
ConsoleStream& console_out();
ConsoleStream& console_err();

// Starts the writer threads of both streams. vedrik's main, once, after its
// start-up errors could be printed and before the first frame.
void start_console_writers();
// printf into one text, written whole to stream.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))  // libstdc++ gives MinGW the C99 printf family
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void console_printf(ConsoleStream& stream, const char* format, ...);

// Both streams have room for more text.
bool consoles_have_room();
// Waits until both streams have written out what was handed in, at most
// until deadline; true when they have.
bool drain_consoles(std::chrono::steady_clock::time_point deadline);
