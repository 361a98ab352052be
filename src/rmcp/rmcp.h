// RMCP over UDP for the LAN channels: per channel an IPv4 and an IPv6 socket on the primary port with one
// receive thread each, the RMCP header and acknowledgements, ASF presence ping, the send path of every
// session layer, socket rebinding after network changes, and the management port's temporary password.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ipmistack/lan_session.h"  // RMCPInit, LANNet_YVOInit, LXNRegisterLXNCallBackFunction
#include "ipmistack/os.h"
#include "network/lan_channels.h"  // UDPPeerAddress

struct LANCfgAccessRequest;
struct LANCfgAccessResponse;

inline constexpr uint32_t kRMCPOk = 0;
inline constexpr uint32_t kRMCPFailure = 1;

inline constexpr uint32_t kRMCPHeaderBytes = 4;
inline constexpr uint32_t kRMCPReceiveBytes = 340;
inline constexpr uint32_t kRMCPStackBytes = 1600;
inline constexpr uint32_t kRMCPIfNameBytes = 64;
inline constexpr uint8_t kRMCPVersion = 0x06;
inline constexpr uint8_t kRMCPNoAck = 0xFF;
inline constexpr uint8_t kRMCPClassAsf = 0x06;
inline constexpr uint8_t kRMCPClassIpmi = 0x07;
inline constexpr uint8_t kRMCPClassAckBit = 0x80;

// Socket values: never opened, closed, else a descriptor.
inline constexpr int32_t kRMCPSocketNeverOpened = 0;
inline constexpr int32_t kRMCPSocketClosed = -1;

// Listener states: the removal handshake between a socket's owner and its receive thread.
inline constexpr uint32_t kListenerRunning = 0;
inline constexpr uint32_t kListenerRemovalRequested = 1;
inline constexpr uint32_t kListenerParked = 2;

// One address family's socket, its receive thread and the mutex that serialises sends and replacement.
struct RMCPListener {
  std::atomic<int32_t> socket;
  uint8_t* receiveBuffer;
  std::atomic<uint32_t> state;
  LxThread thread;
  pthread_mutex_t mutex;
  char threadName[9];  // "RMCPn" or "RMCPn_v6", n = '0' + channel ID
};

// The RMCP transport of one LAN channel; it is the last field of the channel's SessionTable.
struct RMCPService {
  uint8_t deviceIndex;
  uint8_t channelId;
  std::atomic<uint16_t> primaryPort;
  char interfaceName[kRMCPIfNameBytes];  // all zero while the device's row names no interface
  uint32_t boundIPv4;                    // host order; 0 while closed
  RMCPListener v4;
  uint8_t boundIPv6[16];  // all zero while closed
  RMCPListener v6;
  uint8_t receiveIPv4[kRMCPReceiveBytes];
  uint8_t receiveIPv6[kRMCPReceiveBytes];
  uint8_t stack[kRMCPStackBytes];  // handed to thread creation; the OS layer only checks it is given
};

// One IPMI-class datagram for the session service. data points just after the RMCP header inside the receive
// buffer, so the 4 bytes in front of it are writable and a reply can be built in place.
struct RMCPRecvRecord {
  uint8_t channelId;
  UDPPeerAddress* peer;
  uint32_t length;  // bytes after the RMCP header
  uint8_t* data;
};

// Service life (session service and LAN configuration). Results kRMCPOk, kRMCPFailure.
uint32_t RMCPQueryServiceMemSize(void);
uint32_t RMCPCreateService(uint8_t deviceIndex, uint8_t channelId, RMCPService* service);
uint32_t RMCPResetService(uint8_t channelId, uint8_t force);
uint32_t RMCPSetPrimPortNum(uint8_t channelId, uint16_t port, uint8_t force);
uint32_t RMCPRemoveService(uint8_t channelId);
uint32_t RMCPRemoveService_IPv6(uint8_t channelId);
uint32_t RMCPSetIPv4Header(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response);
uint32_t RMCPSetIPv6Traffic(uint8_t channelId, uint8_t mode);
uint32_t RMCPGetIPv6Traffic(uint8_t channelId, LANCfgAccessRequest* request, LANCfgAccessResponse* response);
uint32_t RMCPGetPrimaryPortNum(uint8_t channelId, uint16_t* port);
// The two port tests answer kRMCPPortYes or kRMCPPortNo: their 1 is a yes, where the services' 1 is a failure.
inline constexpr uint32_t kRMCPPortNo = 0;
inline constexpr uint32_t kRMCPPortYes = 1;
// Yes when the channel's interface-map port is 623.
uint32_t RMCPIsPort623(uint8_t channelId);
// Yes only on the chassis-manager management port (family "kelvane", map port 703, second LAN channel).
uint32_t RMCPIsCmmMgntPort(uint8_t channelId);

// Sending. RMCPSendIPMIMsg writes the header 06h 00h FFh 07h into the 4 bytes in front of data.
uint32_t RMCPSendIPMIMsg(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length, uint8_t* data);
uint32_t RMCPSendRawData(uint8_t channelId, const UDPPeerAddress* peer, uint32_t length, const uint8_t* data);
void RMCPReplyAck(int32_t socket, const UDPPeerAddress* peer, const uint8_t header[kRMCPHeaderBytes]);

// Receive threads; their input is the channel ID.
void RMCPListenTask(uintptr_t channelId);
void RMCPListenTask_IPv6(uintptr_t channelId);
void ASFHandler(RMCPService* service, const UDPPeerAddress* peer, uint32_t length);

// Framework events (YVOEventCallback form).
void EventPorluxNetCommit(uint16_t eventIndex, uint32_t argument, uint16_t value, void* data);
void CmmSetTempPassword(uint16_t eventIndex, uint32_t argument, uint16_t value, void* data);

// The management port's temporary password. Until the framework has sent one there is none: session setup
// must refuse the reserved management user rather than use an all-zero key.
inline constexpr uint32_t kCmmPasswordBytes = 20;
// true with the password copied to out; false (out zeroed) while none has been received.
bool RMCPGetCmmTempPassword(uint8_t out[kCmmPasswordBytes]);
