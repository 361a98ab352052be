// Socket wrappers of the RMCP sockets, the byte-order helpers and the network layer's debug printer. The
// address length of a bind or send follows the address family, never the caller.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "network/net_layer.h"

char G_apu8IFName[kNICNameCount][kNICNameBytes] = {"eth0", "eth1", "eth2", "eth3", "eth4"};
int G_Socket = -1;

namespace {

constexpr socklen_t kIPv4AddressBytes = 16;
constexpr socklen_t kIPv6AddressBytes = 28;
static_assert(sizeof(sockaddr_in) == kIPv4AddressBytes && sizeof(sockaddr_in6) == kIPv6AddressBytes);

// 0 for a family these sockets do not speak.
socklen_t AddressBytesOf(const sockaddr* address) {
  if (address == nullptr) return 0;
  if (address->sa_family == AF_INET) return kIPv4AddressBytes;
  if (address->sa_family == AF_INET6) return kIPv6AddressBytes;
  return 0;
}

}  // namespace

void LAN_DEBUG_MSG(int level, const char* format, ...) {
  if (level >= kLanDebugTrace) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

int Socket(int domain, int type, int protocol) { return socket(domain, type, protocol); }

int Bind(int socket, const sockaddr* const* address, socklen_t /*ignoredLength*/) {
  const socklen_t length = address == nullptr ? 0 : AddressBytesOf(*address);
  if (length == 0) return -1;
  const int reuse = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
    LAN_DEBUG_MSG(kLanDebugError, "setsockopt Error! %s\n", std::strerror(errno));
  }
  const int result = bind(socket, *address, length);
  if (result != 0) LAN_DEBUG_MSG(kLanDebugError, "Bind Error! %s\n", std::strerror(errno));
  return result;
}

ssize_t Recvfrom(int socket, void* buffer, size_t length, int flags, sockaddr* const* address) {
  socklen_t addressLength = kRecvfromAddressBytes;
  return recvfrom(socket, buffer, length, flags, address == nullptr ? nullptr : *address,
                  address == nullptr ? nullptr : &addressLength);
}

ssize_t Sendto(int socket, const void* buffer, size_t length, int flags, const sockaddr* const* address) {
  const socklen_t addressLength = address == nullptr ? 0 : AddressBytesOf(*address);
  if (addressLength == 0) return -1;
  return sendto(socket, buffer, length, flags, *address, addressLength);
}

int Listen(int socket, int backlog) { return listen(socket, backlog); }

int Accept(int socket, sockaddr* address, socklen_t* length) {
  socklen_t accepted = kIPv4AddressBytes;
  const int result = accept(socket, address, &accepted);
  if (length != nullptr) *length = accepted;
  return result;
}

ssize_t Read(int socket, void* buffer, size_t length) { return read(socket, buffer, length); }
ssize_t Write(int socket, const void* buffer, size_t length) { return write(socket, buffer, length); }
int Close(int socket) { return close(socket); }
int Shutdown(int socket, int how) { return shutdown(socket, how); }

int Connect(int socket, const NetIPv4Address* address) {
  sockaddr_in peer{};
  peer.sin_family = address->family;
  peer.sin_port = address->port;
  peer.sin_addr.s_addr = address->address;
  const int result = connect(socket, reinterpret_cast<const sockaddr*>(&peer), kIPv4AddressBytes);
  if (result != 0) {
    const int error = errno;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    close(socket);
    LAN_DEBUG_MSG(kLanDebugError, "Bind Error!(%s:%d) %s\n", text, ntohs(address->port), std::strerror(error));
  }
  return result;
}

int SocketPrepare(void) { return 0; }

uint16_t HtoNS(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }
uint16_t NtoHS(uint16_t value) { return HtoNS(value); }
uint32_t HtoNL(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}
uint32_t NtoHL(uint32_t value) { return HtoNL(value); }
