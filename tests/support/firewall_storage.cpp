// Persistent storage that holds the firewall's record alone.
#include "support/firewall_storage.h"

#include "firewall/firewall.h"
#include "storage/persistent_storage.h"

namespace {

const PSRegisterEntry kFirewallOnly[] = {{RegisterFirewallSettingPSID, 1}, {nullptr, 0}};

}  // namespace

uint32_t StartStorageWithFirewallRecord() { return PSInitializeWith(kFirewallOnly); }
