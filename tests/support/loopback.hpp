#pragma once
// Addresses on 127.0.0.1 for the sockets of a test or a benchmark, free of
// races for a port: a port number read and then freed can be taken meanwhile
// by any process's outgoing connection, which draws from the same range.
// So a listener binds port 0 and stays open, and its peer is handed the
// address it got (Endpoint::bound_url); a listener that comes and goes (restarts, a peer that dials
// before anyone listens) listens on a ReservedPort.
// Header-only, so that the benchmarks use it without the test support.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h.
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

// Given to a listener: the system picks a free port, which the listener keeps.
inline const std::string any_loopback_port = "tcp://127.0.0.1:0";

// A port on 127.0.0.1 held for as long as the object lives by a socket that
// is bound to it and never listens: a connection to it is refused until a
// listener is there, listeners (nng's set SO_REUSEADDR, as this socket does)
// may come and go on it, and no other process binds it or takes it for an
// outgoing connection meanwhile.
//
// On Windows nng's listener binds with SO_EXCLUSIVEADDRUSE, which no other
// socket bound to the port allows: there the port is only picked, and the
// socket closed at once, so another process may still take it before the
// listener does.
class ReservedPort {
public:
    ReservedPort() {
#ifdef _WIN32
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("ReservedPort: no Winsock");
        const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof(addr);
        const bool bound = s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                           getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        if (s != INVALID_SOCKET) closesocket(s);
        WSACleanup();
        if (!bound) throw std::runtime_error("ReservedPort: no port bound on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
#else
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("ReservedPort: no port bound on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
#endif
    }
#ifdef _WIN32
    ~ReservedPort() = default;
#else
    ~ReservedPort() { close(fd_); }
#endif
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int port() const { return port_; }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

private:
#ifndef _WIN32
    int fd_ = -1;
#endif
    int port_ = 0;
};

// Whether some process still holds open a TCP connection it made to this
// port: one in the system's table of connections whose remote end is the
// port, established or closed only by that remote end so far. Once a
// listener on the port has closed its connections, this turns false when
// each of its peers has seen it go and closed its own end. Linux reads
// /proc/net/tcp; Windows (and Wine) the IP helper's table (link iphlpapi).
inline bool connected_to_port(int port) {
#ifdef _WIN32
    ULONG size = 0;
    std::vector<unsigned char> buffer;
    DWORD rv = ERROR_INSUFFICIENT_BUFFER;
    while (rv == ERROR_INSUFFICIENT_BUFFER) {
        buffer.resize(size > 0 ? size : sizeof(MIB_TCPTABLE));
        size = static_cast<ULONG>(buffer.size());
        rv = GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(buffer.data()), &size, FALSE);
    }
    if (rv != NO_ERROR) throw std::runtime_error("connected_to_port: no TCP table");
    const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        const int remote_port = ntohs(static_cast<u_short>(row.dwRemotePort));
        if (remote_port == port && (row.dwState == MIB_TCP_STATE_ESTAB || row.dwState == MIB_TCP_STATE_CLOSE_WAIT)) {
            return true;
        }
    }
    return false;
#else
    // Lines of "sl local_address rem_address st ...", addresses as hex
    // "0100007F:1F90", states in hex: 01 established, 08 close-wait.
    std::ifstream in("/proc/net/tcp");
    if (!in) throw std::runtime_error("connected_to_port: /proc/net/tcp unreadable");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        const std::size_t colon = remote.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port && (state == "01" || state == "08")) return true;
    }
    return false;
#endif
}
