// 802.1Q VLAN interfaces: creation and removal on a named interface and the mapping of one 802.1p priority,
// all through the VLAN ioctl of the control socket.
#include "network/vlan.h"

#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "network/net_layer.h"

namespace {

constexpr size_t kVLANNameBytes = IFNAMSIZ;  // 15 characters and the terminator

vlan_ioctl_args VLANRequest(int command, const char* device) {
  vlan_ioctl_args request{};
  request.cmd = command;
  std::strncpy(request.device1, device, sizeof request.device1 - 1);
  return request;
}

// Socket priority 0 is carried as, and received from, the given 802.1p priority.
bool MapPriority(int command, const std::string& vlanName, uint8_t priority) {
  vlan_ioctl_args request = VLANRequest(command, vlanName.c_str());
  request.u.skb_priority = 0;
  request.vlan_qos = static_cast<short>(priority);
  return ioctl(G_Socket, SIOCSIFVLAN, &request) == 0;
}

}  // namespace

std::string VLANInterfaceName(const char* ifName, uint16_t vlanId) {
  char name[kVLANNameBytes] = {};
  std::snprintf(name, sizeof name, "%s.%d", ifName, static_cast<int>(vlanId));
  return name;
}

uint32_t AddVLAN(const char* ifName, uint16_t vlanId) {
  vlan_ioctl_args request = VLANRequest(ADD_VLAN_CMD, ifName);
  request.u.VID = vlanId;
  if (ioctl(G_Socket, SIOCSIFVLAN, &request) != 0) {
    const int error = errno;
    LOG_TRACE(kLogSyslog, kLogError, "AddVLAN() ioctl(SIOCSIFVLAN) error!\n");
    LOG_TRACE(kLogSyslog, kLogError, "ERROR: trying to add VLAN #%u to IF -:%s:-  error: %s\n",
              static_cast<unsigned>(vlanId), ifName, std::strerror(error));
    return kVLANFailure;
  }
  LOG_TRACE(kLogSyslog, kLogInfo, "Add VLAN Interface Name = %s.%d\n", ifName, static_cast<int>(vlanId));
  return kVLANOk;
}

uint32_t RemoveVLAN(const char* ifName, uint16_t vlanId) {
  const std::string vlanName = VLANInterfaceName(ifName, vlanId);
  vlan_ioctl_args request = VLANRequest(DEL_VLAN_CMD, vlanName.c_str());
  if (ioctl(G_Socket, SIOCSIFVLAN, &request) != 0) {
    LOG_TRACE(kLogSyslog, kLogError, "RemoveVLAN() ioctl(SIOCSIFVLAN) error!\n");
    return kVLANFailure;
  }
  return kVLANOk;
}

uint32_t SetVLANPriority(const char* ifName, uint16_t vlanId, uint8_t priority) {
  const std::string vlanName = VLANInterfaceName(ifName, vlanId);
  if (!MapPriority(SET_VLAN_EGRESS_PRIORITY_CMD, vlanName, priority) ||
      !MapPriority(SET_VLAN_INGRESS_PRIORITY_CMD, vlanName, priority)) {
    const int error = errno;
    LOG_TRACE(kLogSyslog, kLogError, "SetVLANPriority() ioctl(SIOCSIFVLAN) error!\n");
    LOG_TRACE(kLogSyslog, kLogError, "ERROR: trying to set VLAN -:%s:-  error: %s\n", vlanName.c_str(),
              std::strerror(error));
    return kVLANFailure;
  }
  return kVLANOk;
}
