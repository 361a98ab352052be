// The network manager's hands on the kernel: link state, MTU, MAC, IPv4 address, mask and default route,
// ARP replies, IPv6 state and static addresses, by ioctl, route netlink and /proc switches. This kernel has no 802.1Q,
// so VLAN settings are kept but not applied.
#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/ipv6.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syslog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "network_manager_internal.h"

extern char** environ;

namespace netmgr {
namespace {

constexpr const char* kUnusedIPv6 = "::";

class ControlSocket {
 public:
  explicit ControlSocket(int family) : fd_(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~ControlSocket() {
    if (fd_ >= 0) close(fd_);
  }
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

ifreq Request(const char* link) {
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", link);
  return request;
}

bool Report(const char* link, const char* what) {
  syslog(LOG_WARNING, "network manager: %s: %s failed: %s", link, what, std::strerror(errno));
  return false;
}

sockaddr_in IPv4(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, text, &address.sin_addr) != 1) address.sin_addr.s_addr = 0;
  return address;
}

bool SetLinkUp(int fd, const char* link, bool up) {
  ifreq request = Request(link);
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) return Report(link, "reading the link flags");
  const short flags = request.ifr_flags;
  request.ifr_flags = static_cast<short>(up ? (flags | IFF_UP) : (flags & ~IFF_UP));
  if (request.ifr_flags != flags && ioctl(fd, SIOCSIFFLAGS, &request) != 0) return Report(link, "the link state");
  return true;
}

bool SetMTU(int fd, const char* link, uint16_t mtu) {
  ifreq request = Request(link);
  request.ifr_mtu = mtu;
  return ioctl(fd, SIOCSIFMTU, &request) == 0 || Report(link, "the MTU");
}

bool SetMAC(int fd, const char* link, const uint8_t (&mac)[kNetMACBytes]) {
  ifreq request = Request(link);
  request.ifr_hwaddr.sa_family = 1;  // ARPHRD_ETHER
  std::memcpy(request.ifr_hwaddr.sa_data, mac, kNetMACBytes);
  if (!SetLinkUp(fd, link, false)) return false;
  return ioctl(fd, SIOCSIFHWADDR, &request) == 0 || Report(link, "the MAC");
}

bool SetIPv4Address(int fd, const char* link, const char* address, const char* mask) {
  ifreq request = Request(link);
  const sockaddr_in value = IPv4(address);
  std::memcpy(&request.ifr_addr, &value, sizeof value);
  if (ioctl(fd, SIOCSIFADDR, &request) != 0) return Report(link, "the IPv4 address");
  if (value.sin_addr.s_addr == 0) return true;  // the address is gone, and its mask with it
  const sockaddr_in netmask = IPv4(mask);
  std::memcpy(&request.ifr_netmask, &netmask, sizeof netmask);
  return ioctl(fd, SIOCSIFNETMASK, &request) == 0 || Report(link, "the subnet mask");
}

bool ChangeDefaultRoute(int fd, const char* link, const char* gateway, unsigned long operation) {
  const sockaddr_in via = IPv4(gateway);
  if (via.sin_addr.s_addr == 0) return true;
  rtentry route{};
  const sockaddr_in any = IPv4("0.0.0.0");
  std::memcpy(&route.rt_dst, &any, sizeof any);
  std::memcpy(&route.rt_genmask, &any, sizeof any);
  std::memcpy(&route.rt_gateway, &via, sizeof via);
  route.rt_flags = RTF_UP | RTF_GATEWAY;
  char device[IFNAMSIZ];
  std::snprintf(device, sizeof device, "%s", link);
  route.rt_dev = device;
  if (ioctl(fd, operation, &route) == 0) return true;
  if (operation == SIOCDELRT && errno == ESRCH) return true;  // already gone with the old address
  // An address and its gateway are set one command at a time: a new address first meets the old gateway, a new
  // gateway the old address. The address is applied all the same; the route follows once the gateway is on the
  // link, with the change that makes it so.
  if (operation == SIOCADDRT && errno == ENETUNREACH) {
    syslog(LOG_NOTICE, "network manager: %s: default route via %s left out until the gateway is on the link", link,
           gateway);
    return true;
  }
  return Report(link, operation == SIOCADDRT ? "adding the default route" : "removing the default route");
}

bool WriteSwitch(const std::string& path, const char* value) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fputs(value, file) >= 0;
  return std::fclose(file) == 0 && written;
}

// IPv6 addresses change through a route netlink request: the in6_ifreq ioctls have no 32-bit translation in
// user-mode emulators, netlink messages do. The kernel's acknowledgement carries the result.
enum class IPv6Change { kAdd, kRemove };

bool ChangeIPv6Address(const char* link, const char* text, uint16_t prefix, IPv6Change change) {
  if (text[0] == '\0' || std::strcmp(text, kUnusedIPv6) == 0) return true;
  in6_addr address{};
  if (inet_pton(AF_INET6, text, &address) != 1) return true;
  const unsigned index = if_nametoindex(link);
  if (index == 0) return change == IPv6Change::kRemove || Report(link, "adding an IPv6 address");

  struct {
    nlmsghdr header;
    ifaddrmsg message;
    rtattr attribute;
    in6_addr address;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = change == IPv6Change::kAdd ? RTM_NEWADDR : RTM_DELADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (change == IPv6Change::kAdd ? NLM_F_CREATE | NLM_F_EXCL : 0);
  request.message.ifa_family = AF_INET6;
  request.message.ifa_prefixlen = static_cast<uint8_t>(prefix > 128 ? 64 : prefix);
  request.message.ifa_flags = IFA_F_PERMANENT | IFA_F_NODAD;
  request.message.ifa_index = index;
  request.attribute.rta_len = RTA_LENGTH(sizeof(in6_addr));
  request.attribute.rta_type = IFA_LOCAL;
  request.address = address;

  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return Report(link, "opening the route netlink socket");
  int error = EIO;
  if (send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    struct {
      nlmsghdr header;
      nlmsgerr error;
    } answer{};
    const ssize_t got = recv(fd, &answer, sizeof answer, 0);
    if (got >= static_cast<ssize_t>(sizeof answer) && answer.header.nlmsg_type == NLMSG_ERROR) {
      error = -answer.error.error;
    }
  }
  close(fd);
  if (error == 0) return true;
  if (change == IPv6Change::kAdd && error == EEXIST) return true;
  if (change == IPv6Change::kRemove && (error == EADDRNOTAVAIL || error == ENODEV)) return true;
  errno = error;
  return Report(link, change == IPv6Change::kAdd ? "adding an IPv6 address" : "removing an IPv6 address");
}

bool ApplyIPv4(int fd, const char* link, const NetIfConfig& before, const NetIfConfig& after) {
  const bool on = after.ipv4State != kNetStateOff;
  const char* address = on ? after.ipv4Address : "0.0.0.0";
  const bool addressChanged = std::strcmp(address, before.ipv4Address) != 0 ||
                              std::strcmp(after.ipv4Mask, before.ipv4Mask) != 0 || before.ipv4State != after.ipv4State;
  const bool gatewayChanged = std::strcmp(after.ipv4Gateway, before.ipv4Gateway) != 0;
  bool ok = true;
  if (addressChanged || gatewayChanged) ok = ChangeDefaultRoute(fd, link, before.ipv4Gateway, SIOCDELRT);
  if (addressChanged) ok = SetIPv4Address(fd, link, address, after.ipv4Mask) && ok;
  if ((addressChanged || gatewayChanged) && on) ok = ChangeDefaultRoute(fd, link, after.ipv4Gateway, SIOCADDRT) && ok;
  const std::string arp = std::string("/proc/sys/net/ipv4/conf/") + link + "/arp_ignore";
  if (after.arpReply != before.arpReply && !WriteSwitch(arp, after.arpReply == kNetArpReplyOff ? "8" : "0")) {
    ok = Report(link, "the ARP reply switch") && ok;
  }
  return ok;
}

bool ApplyIPv6(const char* link, const NetIfConfig& before, const NetIfConfig& after) {
  bool ok = true;
  if (after.ipv6State != before.ipv6State) {
    const std::string path = std::string("/proc/sys/net/ipv6/conf/") + link + "/disable_ipv6";
    if (!WriteSwitch(path, after.ipv6State == kNetStateOff ? "1" : "0")) ok = Report(link, "the IPv6 switch");
  }
  if (after.ipv6State == kNetStateOff) return ok;
  const NetIfIPv6Entry& was = before.ipv6Addresses[0];
  const NetIfIPv6Entry& now = after.ipv6Addresses[0];
  const bool staticOn = now.enable == kNetStateOn && (after.ipv6Flags & kNetIPv6FlagStatic) != 0;
  const bool staticWasOn = was.enable == kNetStateOn && (before.ipv6Flags & kNetIPv6FlagStatic) != 0;
  if (staticWasOn &&
      (!staticOn || std::strcmp(was.address, now.address) != 0 || was.prefixLength != now.prefixLength)) {
    ok = ChangeIPv6Address(link, was.address, was.prefixLength, IPv6Change::kRemove) && ok;
  }
  if (staticOn) ok = ChangeIPv6Address(link, now.address, now.prefixLength, IPv6Change::kAdd) && ok;
  if (std::strcmp(before.ipv6LinkLocal, after.ipv6LinkLocal) != 0) {
    ok = ChangeIPv6Address(link, after.ipv6LinkLocal, 64, IPv6Change::kAdd) && ok;
  }
  return ok;
}

bool SameMAC(const uint8_t (&a)[kNetMACBytes], const uint8_t (&b)[kNetMACBytes]) {
  return std::memcmp(a, b, kNetMACBytes) == 0;
}

bool MACSet(const uint8_t (&mac)[kNetMACBytes]) {
  constexpr uint8_t kNone[kNetMACBytes] = {};
  return !SameMAC(mac, kNone) && mac[0] != kNetUnchangedMACFirstByte;
}

// The link-local address the kernel gave the link, from /proc/net/if_inet6 (scope 20h).
bool KernelLinkLocal(const char* link, char (&text)[kNetIPv6TextBytes]) {
  FILE* file = std::fopen("/proc/net/if_inet6", "r");
  if (file == nullptr) return false;
  char hex[33] = {};
  unsigned index = 0, prefix = 0, scope = 0, flags = 0;
  char name[IFNAMSIZ + 1] = {};
  bool found = false;
  while (!found && std::fscanf(file, "%32s %x %x %x %x %16s", hex, &index, &prefix, &scope, &flags, name) == 6) {
    if (scope != 0x20 || std::strcmp(name, link) != 0) continue;
    in6_addr address{};
    for (size_t i = 0; i < sizeof address.s6_addr; ++i) {
      unsigned byte = 0;
      std::sscanf(hex + 2 * i, "%2x", &byte);
      address.s6_addr[i] = static_cast<uint8_t>(byte);
    }
    found = inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr;
  }
  std::fclose(file);
  return found;
}

}  // namespace

bool ApplyToLink(const char* link, const NetIfConfig& before, const NetIfConfig& after) {
  if (if_nametoindex(link) == 0) {
    syslog(LOG_NOTICE, "network manager: %s does not exist, its settings are kept only", link);
    return true;
  }
  const ControlSocket control(AF_INET);
  const int fd = control.Fd();
  if (fd < 0) return Report(link, "opening a control socket");
  bool ok = true;
  if (after.mtu != 0 && after.mtu != before.mtu) ok = SetMTU(fd, link, after.mtu);
  if (MACSet(after.mac) && !SameMAC(after.mac, before.mac)) ok = SetMAC(fd, link, after.mac) && ok;
  const bool up = after.ifState != kNetStateOff;
  ok = SetLinkUp(fd, link, up) && ok;
  if (!up) return ok;
  ok = ApplyIPv4(fd, link, before, after) && ok;
  ok = ApplyIPv6(link, before, after) && ok;
  if (after.vlanState == kNetStateOn && before.vlanState != kNetStateOn) {
    syslog(LOG_NOTICE, "network manager: %s: VLAN %u kept, this kernel has no 802.1Q", link, after.vlanId);
  }
  return ok;
}

void ReadFromLink(const char* link, NetIfConfig& config) {
  std::snprintf(config.ifName, sizeof config.ifName, "%s", link);
  if (if_nametoindex(link) == 0) return;
  const ControlSocket control(AF_INET);
  ifreq request = Request(link);
  if (ioctl(control.Fd(), SIOCGIFHWADDR, &request) == 0) {
    std::memcpy(config.mac, request.ifr_hwaddr.sa_data, kNetMACBytes);
  }
  request = Request(link);
  if (ioctl(control.Fd(), SIOCGIFMTU, &request) == 0) config.mtu = static_cast<uint16_t>(request.ifr_mtu);
  if (std::strcmp(config.ipv6LinkLocal, kUnusedIPv6) == 0) KernelLinkLocal(link, config.ipv6LinkLocal);
}

void EnsureLink(const char* link, uint8_t number) {
  if (if_nametoindex(link) != 0) return;
  const std::string peer = std::string(link) + "-peer";
  // The board's interfaces keep one MAC from start to start, as a real NIC's burnt-in one: locally
  // administered 02:00:00:00:00:NN for interface NN.
  char mac[sizeof "02:00:00:00:00:00"];
  std::snprintf(mac, sizeof mac, "02:00:00:00:00:%02x", number);
  const char* argv[] = {"ip",   "link", "add",  link,   "address",    mac,
                        "type", "veth", "peer", "name", peer.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "ip", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    syslog(LOG_WARNING, "network manager: %s could not be made", link);
    return;
  }
  int status = 0;
  waitpid(child, &status, 0);
  const ControlSocket control(AF_INET);
  if (if_nametoindex(peer.c_str()) != 0) SetLinkUp(control.Fd(), peer.c_str(), true);
}

void ApplyHostName(const NetGlobalConfig& global) {
  const size_t length = strnlen(global.hostName, sizeof global.hostName);
  if (length == 0) return;
  if (sethostname(global.hostName, length) != 0) Report("host", "the host name");
}

bool ApplyHopLimit(const char* link, uint8_t hopLimit) {
  const std::string path = std::string("/proc/sys/net/ipv6/conf/") + link + "/hop_limit";
  if (WriteSwitch(path, std::to_string(hopLimit).c_str())) return true;
  return Report(link, "the IPv6 hop limit");
}

}  // namespace netmgr
