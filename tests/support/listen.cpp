// Listening sockets for the tests of --connect.
#include "listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

int Listening(int fd, const struct sockaddr* addr, socklen_t len) {
    if (bind(fd, addr, len) == 0 && listen(fd, 4) == 0) return fd;
    close(fd);
    return -1;
}

}  // namespace

int ListenLoopback(int family, std::string& address) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in v4 {};
    struct sockaddr_in6 v6 {};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    bool four = family == AF_INET;
    struct sockaddr* sa =
        four ? reinterpret_cast<struct sockaddr*>(&v4) : reinterpret_cast<struct sockaddr*>(&v6);
    socklen_t len = four ? sizeof v4 : sizeof v6;
    fd = Listening(fd, sa, len);
    if (fd < 0) return -1;
    getsockname(fd, sa, &len);
    int port = ntohs(four ? v4.sin_port : v6.sin6_port);
    address = (four ? "127.0.0.1:" : "[::1]:") + std::to_string(port);
    return fd;
}

int ListenUnix(const std::string& path, std::string& address) {
    struct sockaddr_un sa {};
    if (path.size() >= sizeof sa.sun_path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    fd = Listening(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
    if (fd >= 0) address = "unix:" + path;
    return fd;
}

int AcceptWithin(int listener, int ms) {
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
