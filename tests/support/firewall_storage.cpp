// Persistent storage that holds the firewall's record alone, and the firewall started over it.
#include "support/firewall_storage.h"

#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "ipmistack/firewall.h"
#include "storage/persistent_storage.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"

namespace {

const PSRegisterEntry kFirewallOnly[] = {{RegisterFirewallSettingPSID, 1}, {nullptr, 0}};

}  // namespace

uint32_t StartStorageWithFirewallRecord() { return StartStorageWith(kFirewallOnly); }

void StartFirewallOverMemoryNvram(uint16_t units) {
  UseMemoryNvram(units);
  ASSERT_EQ(StartStorageWithFirewallRecord(), 0u);
  ASSERT_EQ(FirewallInit(), 0u);
}
