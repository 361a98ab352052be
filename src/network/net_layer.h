// The Linux network layer: thin wrappers over the socket calls of the RMCP sockets, byte-order helpers,
// resolution of an IPv4 neighbour's MAC (kernel cache or a raw ARP request), and 802.1Q VLAN interfaces.
// Every call is synchronous and runs on its caller's thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

inline constexpr uint32_t kNICNameCount = 5;
inline constexpr uint32_t kNICNameBytes = 64;

// Interface names by NIC index; the LAN configuration adapter renames them at start and when the network
// manager does.
extern char G_apu8IFName[kNICNameCount][kNICNameBytes];
// The control socket of every interface, route and VLAN ioctl; opened by the network start, -1 before.
extern int G_Socket;

// Debug levels: below kLanDebugTrace the text goes to standard error, from there on it is dropped.
inline constexpr int kLanDebugError = 1;
inline constexpr int kLanDebugTrace = 2;
void LAN_DEBUG_MSG(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Socket wrappers: each returns what its system call returns.
int Socket(int domain, int type, int protocol);
// *address is a sockaddr_in or sockaddr_in6 by its family; the length comes from the family, not the caller.
int Bind(int socket, const sockaddr* const* address, socklen_t ignoredLength);
// The sender's address is written to **address, which must hold kRecvfromAddressBytes.
inline constexpr socklen_t kRecvfromAddressBytes = 128;
ssize_t Recvfrom(int socket, void* buffer, size_t length, int flags, sockaddr* const* address);
ssize_t Sendto(int socket, const void* buffer, size_t length, int flags, const sockaddr* const* address);
int Listen(int socket, int backlog);
int Accept(int socket, sockaddr* address, socklen_t* length);
ssize_t Read(int socket, void* buffer, size_t length);
ssize_t Write(int socket, const void* buffer, size_t length);
int Close(int socket);
int Shutdown(int socket, int how);

// The IPv4 address record Connect takes; address and port in network order.
struct NetIPv4Address {
  uint16_t family;
  uint16_t port;
  uint32_t address;
};
int Connect(int socket, const NetIPv4Address* address);
int SocketPrepare(void);

uint16_t HtoNS(uint16_t value);
uint16_t NtoHS(uint16_t value);
uint32_t HtoNL(uint32_t value);
uint32_t NtoHL(uint32_t value);

// ARP. Addresses are u32 in network order unless said otherwise.
inline constexpr uint32_t kMACBytes = 6;
// The ARP calls answer kARPOk, an error number, or one of the two refusals below.
inline constexpr int32_t kARPOk = 0;
inline constexpr int32_t kARPNoEntry = -1;         // the kernel's cache: none for the address, or still resolving
inline constexpr int32_t kARPInterfaceNotUp = -1;  // the sender's interface: down, or its flags unreadable
// kARPOk with the MAC of the kernel's complete entry for the address.
int32_t GetMACFromARPEntry(const char* ifName, uint32_t address, uint8_t mac[kMACBytes]);
uint32_t SendARPRequest(const char* ifName, uint32_t address, uint8_t mac[kMACBytes]);
// address: four bytes, most significant first. kARPOk with the MAC found (all zero when nobody answered).
uint32_t ARPPacketSend(uint8_t nicIndex, uint8_t mac[kMACBytes], const uint8_t address[4]);

// VLAN, on G_Socket. 0 success, 1 failure (logged).
inline constexpr uint32_t kVLANOk = 0;
inline constexpr uint32_t kVLANFailure = 1;
uint32_t AddVLAN(const char* ifName, uint16_t vlanId);
uint32_t RemoveVLAN(const char* ifName, uint16_t vlanId);
uint32_t SetVLANPriority(const char* ifName, uint16_t vlanId, uint8_t priority);
