// The local IPC channel's socket: a datagram socket bound to a fixed path, re-created at every start.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "channel/ipc/ipc_channel.h"
#include "ipmistack/hal.h"

int32_t G_i32IPMIIPCSockFD = -1;

uint32_t RawIPMIIPCInit() {
  G_i32IPMIIPCSockFD = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (G_i32IPMIIPCSockFD < 0) return kRawFailure;
  unlink(kIpcSocketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kIpcSocketPath, sizeof address.sun_path - 1);
  if (bind(G_i32IPMIIPCSockFD, reinterpret_cast<sockaddr*>(&address), kIpcPeerAddressBytes) != 0) return kRawFailure;
  return kRawOk;
}

uint32_t RawIPMIIPCRead(sockaddr* peer, uint16_t* length, uint8_t* buffer) {
  socklen_t peerLength = kIpcPeerAddressBytes;
  ssize_t received = 0;
  do {
    received = recvfrom(G_i32IPMIIPCSockFD, buffer, kIpcReadBytes, 0, peer, &peerLength);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return kRawFailure;
  *length = static_cast<uint16_t>(received);
  return kRawOk;
}

uint32_t RawIPMIIPCWrite(sockaddr* peer, uint32_t length, uint8_t* buffer) {
  const ssize_t sent = sendto(G_i32IPMIIPCSockFD, buffer, length, MSG_NOSIGNAL, peer, kIpcPeerAddressBytes);
  return sent == static_cast<ssize_t>(length) ? kRawOk : kRawFailure;
}
