// A bare pair0 peer for the ping figures: dials URL (again until a listener
// is there) and answers every message it receives with a body of REPLY_BYTES
// zero bytes, looking at nothing. Ends when its socket fails.
//
//   echo_peer URL REPLY_BYTES

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: echo_peer URL REPLY_BYTES\n");
        return 2;
    }
    const auto reply_size = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
    nng_socket s;
    if (int rv = nng_pair0_open(&s); rv != 0) {
        std::fprintf(stderr, "echo_peer: nng_pair0_open: %s\n", nng_strerror(rv));
        return 1;
    }
    while (nng_dial(s, argv[1], nullptr, 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (;;) {
        nng_msg* in = nullptr;
        if (nng_recvmsg(s, &in, 0) != 0) return 0;
        nng_msg_free(in);
        nng_msg* out = nullptr;
        if (nng_msg_alloc(&out, reply_size) != 0) return 1;
        if (nng_sendmsg(s, out, 0) != 0) nng_msg_free(out);
    }
}
