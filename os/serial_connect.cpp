// The connect backend's one job of its own: opening the stream to the
// listener a host gives the door (--connect HOST:PORT or unix:PATH).  Once
// open, the stream is served like an inherited socket by the driver.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "os/serial.h"

namespace {

constexpr int kConnectMs = 10000;  // a listener that does not answer in this time is not there

bool Digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string SystemText(int e) { return std::strerror(e); }

// connect() on a non-blocking socket, waited for up to the limit; 0 or an
// errno value.
int ConnectWithin(int fd, const struct sockaddr* addr, socklen_t len) {
    if (connect(fd, addr, len) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) return ETIMEDOUT;
        struct pollfd p = {fd, POLLOUT, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t n = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0) return errno;
        return err;
    }
}

// A socket for the family, non-blocking until connected and never passed
// on to the programs the door starts.
int OpenSocket(int family) { return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Connected: back to blocking, as an inherited socket is (the driver asks
// for non-blocking reads and writes itself).
int Connected(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int ConnectUnix(const std::string& path, std::string& why) {
    struct sockaddr_un sa {};
    if (path.size() >= sizeof sa.sun_path) {
        why = "the socket path is longer than " + std::to_string(sizeof sa.sun_path - 1) + " bytes";
        return -1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        why = SystemText(errno);
        return -1;
    }
    if (!S_ISSOCK(st.st_mode)) {
        why = "not a socket";
        return -1;
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    int fd = OpenSocket(AF_UNIX);
    if (fd < 0) {
        why = SystemText(errno);
        return -1;
    }
    int e = ConnectWithin(fd, reinterpret_cast<const struct sockaddr*>(&sa), sizeof sa);
    if (e != 0) {
        close(fd);
        why = SystemText(e);
        return -1;
    }
    return Connected(fd);
}

int ConnectTcp(const std::string& host, const std::string& port, std::string& why) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* found = nullptr;
    int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (r != 0) {
        why = r == EAI_SYSTEM ? SystemText(errno) : gai_strerror(r);
        return -1;
    }
    int fd = -1;
    for (struct addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        int s = OpenSocket(a->ai_family);
        if (s < 0) {
            why = SystemText(errno);
            continue;
        }
        int e = ConnectWithin(s, a->ai_addr, a->ai_addrlen);
        if (e != 0) {
            close(s);
            why = SystemText(e);
            continue;
        }
        // Keys echoed one at a time go out at once.
        int one = 1;
        (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd = Connected(s);
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

bool ParseConnectAddress(const std::string& text, ConnectAddress& a, std::string& why) {
    a = ConnectAddress{};
    if (text.rfind("unix:", 0) == 0) {
        a.unixSocket = true;
        a.path = text.substr(5);
        if (a.path.empty()) {
            why = "unix: needs the socket's path";
            return false;
        }
        return true;
    }
    size_t colon;
    if (!text.empty() && text[0] == '[') {
        size_t end = text.find(']');
        if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != ':') {
            why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        a.host = text.substr(1, end - 1);
        colon = end + 1;
    } else {
        colon = text.find(':');
        if (colon == std::string::npos) {
            why = "HOST:PORT or unix:PATH expected";
            return false;
        }
        if (text.find(':', colon + 1) != std::string::npos) {
            why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        a.host = text.substr(0, colon);
    }
    a.port = text.substr(colon + 1);
    if (a.host.empty()) {
        why = "no host before the port";
        return false;
    }
    if (!Digits(a.port) || a.port.size() > 5 || std::stol(a.port) < 1 || std::stol(a.port) > 65535) {
        why = "the port is a number from 1 to 65535";
        return false;
    }
    return true;
}

int ConnectStream(const ConnectAddress& a, std::string& why) {
    return a.unixSocket ? ConnectUnix(a.path, why) : ConnectTcp(a.host, a.port, why);
}
