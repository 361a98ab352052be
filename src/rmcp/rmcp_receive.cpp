// The RMCP receive threads and the send path: header checks, acknowledgements, ASF presence ping, the hand-off
// of IPMI datagrams to the session service, and the sends of every session layer.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "core/byte_io.h"
#include "dispatch/command_tables.h"
#include "network/net_layer.h"
#include "rmcp/rmcp_internal.h"
#include "session/session_table.h"

namespace {

constexpr uint8_t kHeaderVersion = 0;
constexpr uint8_t kHeaderReserved = 1;
constexpr uint8_t kHeaderSequence = 2;
constexpr uint8_t kHeaderClass = 3;
constexpr uint32_t kAsfIana = 4542;
constexpr uint32_t kDcmiPongIana = 32473;  // ours to choose; the DCMI-mode value of the pong's OEM field
constexpr uint8_t kAsfPing = 0x80;
constexpr uint8_t kAsfPong = 0x40;
constexpr uint8_t kAsfNoTag = 0xFF;
constexpr uint32_t kAsfPingBytes = 12;
constexpr uint32_t kAsfPongBytes = 28;
constexpr uint8_t kPongDataLength = 0x10;
constexpr uint8_t kPongEntities = 0x81;  // IPMI supported, ASF 1.0
constexpr uint32_t kClosedSocketTicks = 5;

UDPPeerAddress PeerFrom(const sockaddr_storage& from) {
  UDPPeerAddress peer{};
  if (from.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
    peer.family = kPeerFamilyIPv6;
    std::memcpy(peer.address, v6.sin6_addr.s6_addr, sizeof peer.address);
    peer.scopeId = ntohl(v6.sin6_scope_id);
    peer.port = ntohs(v6.sin6_port);
    return peer;
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
  return UDPPeerFromIPv4(ntohl(v4.sin_addr.s_addr), ntohs(v4.sin_port));
}

// After a failed receive: a removal in progress parks the thread until the next socket is ready.
void ParkIfAsked(RMCPListener& listener) {
  if (listener.state.load() != kListenerRemovalRequested) return;
  listener.state.store(kListenerParked);
  if (_lx_ThreadSuspend(&listener.thread) != kLxSuccess) listener.state.store(kListenerRunning);
}

void HandleDatagram(RMCPService& service, int32_t socket, uint8_t* buffer, uint32_t length, UDPPeerAddress& peer) {
  if (length < kRMCPHeaderBytes) return;
  if (buffer[kHeaderVersion] != kRMCPVersion || buffer[kHeaderReserved] != 0) return;
  const uint8_t rmcpClass = buffer[kHeaderClass];
  if ((rmcpClass & kRMCPClassAckBit) != 0) return;
  if (buffer[kHeaderSequence] != kRMCPNoAck) RMCPReplyAck(socket, &peer, buffer);
  if (rmcpClass == kRMCPClassAsf) {
    ASFHandler(&service, &peer, length);
    return;
  }
  if (length == kRMCPHeaderBytes || rmcpClass != kRMCPClassIpmi) return;
  RMCPRecvRecord record{.channelId = service.channelId,
                        .peer = &peer,
                        .length = length - kRMCPHeaderBytes,
                        .data = buffer + kRMCPHeaderBytes};
  IPMISessionCtrlRecvMsg(&record);
}

[[noreturn]] void Listen(uint8_t channelId, bool v6) {
  RMCPService* service = RMCPServiceOf(channelId);
  // The thread is started by its own service's creation, which published the service first.
  while (service == nullptr) {
    _lx_ThreadSleep(kClosedSocketTicks);
    service = RMCPServiceOf(channelId);
  }
  RMCPListener& listener = v6 ? service->v6 : service->v4;
  uint8_t* buffer = v6 ? service->receiveIPv6 : service->receiveIPv4;
  for (;;) {
    std::memset(buffer, 0, kRMCPReceiveBytes);
    sockaddr_storage from{};
    sockaddr* fromAddress = reinterpret_cast<sockaddr*>(&from);
    const int32_t socket = listener.socket.load();
    const ssize_t got = socket > 0 ? Recvfrom(socket, buffer, kRMCPReceiveBytes, 0, &fromAddress) : -1;
    if (got < 0) {
      if (socket <= 0) _lx_ThreadSleep(kClosedSocketTicks);
      ParkIfAsked(listener);
      continue;
    }
    UDPPeerAddress peer = PeerFrom(from);
    HandleDatagram(*service, socket, buffer, static_cast<uint32_t>(got), peer);
  }
}

RMCPListener* ListenerFor(RMCPService& service, uint16_t family) {
  if (family == kPeerFamilyIPv4) return &service.v4;
  if (family == kPeerFamilyIPv6) return &service.v6;
  return nullptr;
}

}  // namespace

void RMCPListenTask(uintptr_t channelId) { Listen(static_cast<uint8_t>(channelId), false); }
void RMCPListenTask_IPv6(uintptr_t channelId) { Listen(static_cast<uint8_t>(channelId), true); }

void RMCPReplyAck(int32_t socket, const UDPPeerAddress* peer, const uint8_t header[kRMCPHeaderBytes]) {
  uint8_t ack[kRMCPHeaderBytes];
  std::memcpy(ack, header, sizeof ack);
  ack[kHeaderClass] |= kRMCPClassAckBit;
  UDPSendData(socket, peer, sizeof ack, ack);
}

void ASFHandler(RMCPService* service, const UDPPeerAddress* peer, uint32_t length) {
  if (service == nullptr || peer == nullptr || length != kAsfPingBytes) return;
  const bool v6 = peer->family == kPeerFamilyIPv6;
  ByteReader ping(v6 ? service->receiveIPv6 : service->receiveIPv4, length);
  ping.Skip(kHeaderSequence);
  const uint8_t sequence = ping.U8();
  ping.Skip(1);
  const uint32_t iana = ping.U32Be();
  const uint8_t type = ping.U8();
  const uint8_t tag = ping.U8();
  if (!ping.Ok() || iana != kAsfIana || type != kAsfPing || tag == kAsfNoTag) return;

  uint8_t pong[kAsfPongBytes];
  ByteWriter out(pong, sizeof pong);
  out.U8(kRMCPVersion).U8(0).U8(sequence).U8(kRMCPClassAsf);
  out.U32Be(kAsfIana).U8(kAsfPong).U8(tag).U8(0).U8(kPongDataLength);
  out.U32Be(G_u32DcmiInitMode != 0 ? kDcmiPongIana : kAsfIana).U32Be(0);
  out.U8(kPongEntities).U8(0).Fill(6, 0);
  const RMCPListener& listener = v6 ? service->v6 : service->v4;
  UDPSendData(listener.socket.load(), peer, static_cast<uint32_t>(out.Size()), pong);
}

uint32_t RMCPSendIPMIMsg(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length, uint8_t* data) {
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr || peer == nullptr || data == nullptr) return kRMCPFailure;
  RMCPListener* listener = ListenerFor(*service, peer->family);
  if (listener == nullptr) return kRMCPFailure;
  const ListenerLock lock(*listener);
  const int32_t socket = listener->socket.load();
  if (socket <= 0) return kRMCPFailure;
  uint8_t* header = data - kRMCPHeaderBytes;
  header[kHeaderVersion] = kRMCPVersion;
  header[kHeaderReserved] = 0;
  header[kHeaderSequence] = kRMCPNoAck;
  header[kHeaderClass] = kRMCPClassIpmi;
  return UDPSendData(socket, peer, length + kRMCPHeaderBytes, header) == kUDPOk ? kRMCPOk : kRMCPFailure;
}

uint32_t RMCPSendRawData(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length, const uint8_t* data) {
  RMCPService* service = RMCPServiceOf(channelId);
  if (service == nullptr || data == nullptr) return kRMCPFailure;
  const ListenerLock lock(service->v4);
  const int32_t socket = service->v4.socket.load();
  if (socket <= 0) return kRMCPFailure;
  return UDPSendData(socket, peer, length, data) == kUDPOk ? kRMCPOk : kRMCPFailure;
}
