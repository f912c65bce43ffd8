// Listening sockets for tests of a door that connects to its host: TCP on
// the IPv4 or IPv6 loopback address and Unix-domain stream sockets, with
// the address --connect is given for each, and taking the door's call.
#pragma once
#include <string>

// A listener on loopback for the family (AF_INET, AF_INET6); -1 when that
// family is not there.  address receives "127.0.0.1:PORT" or "[::1]:PORT".
int ListenLoopback(int family, std::string& address);
// A listener at path; address receives "unix:PATH".
int ListenUnix(const std::string& path, std::string& address);
// The next connection to the listener (close-on-exec), or -1 after ms.
int AcceptWithin(int listener, int ms);
