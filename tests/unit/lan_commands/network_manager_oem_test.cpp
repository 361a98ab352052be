// The board's network manager as the OEM LAN parameters use it: link settings merged and kept like every
// other staged field, the host name validator, and the pass-through entry's checks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/network_manager.h"

namespace {

// Calls the network manager directly, with no IPMI command in between, and checks what it merges,
// stores and refuses. A change starts from a record that was initialised or read, is edited there
// and handed to a set function, and the result is read back from the manager or from its stored
// text. The link setting written to interface 1 is not put back afterwards.
TEST(NetworkManagerOem, LinkSettingsAreMergedAloneAndKept) {
  NetIfConfig before{};
  ASSERT_EQ(qorv_porlux_ifconfget(1, &before), 0);
  NetIfConfig staged{};
  uint32_t size = sizeof staged;
  // The initialised record marks its fields as unchanged, so the set merges just the byte edited
  // below and leaves its neighbours and the address alone.
  ASSERT_EQ(qorv_porlux_ifconfdatainit(&staged, &size), 0);
  staged.linkSettings[1] = 0x02;
  ASSERT_EQ(qorv_porlux_ifconfset(1, &staged), 0);
  NetIfConfig after{};
  ASSERT_EQ(qorv_porlux_ifconfget(1, &after), 0);
  EXPECT_EQ(after.linkSettings[0], before.linkSettings[0]);
  EXPECT_EQ(after.linkSettings[1], 0x02);
  EXPECT_EQ(after.linkSettings[2], before.linkSettings[2]);
  EXPECT_STREQ(after.ipv4Address, before.ipv4Address);

  // The stored key counts link settings from 1, so linkSettings[1] = 02h becomes the line
  // "if1.link.2 2".
  char line[64] = {};
  bool stored = false;
  FILE* file = std::fopen("/flash/data0/network-manager", "r");
  ASSERT_NE(file, nullptr);
  while (std::fgets(line, sizeof line, file) != nullptr) stored = stored || std::strcmp(line, "if1.link.2 2\n") == 0;
  std::fclose(file);
  EXPECT_TRUE(stored);
}

TEST(NetworkManagerOem, HostNames) {
  struct Row {
    const char* name;
    int valid;
  };
  // The last name has 64 characters, one more than a DNS label may have.
  constexpr Row kRows[] = {
      {"bmc", 1},   {"bmc-01", 1},
      {"", 0},      {"-bmc", 0},
      {"bmc-", 0},  {"bmc one", 0},
      {"bmc\n", 0}, {"bmc.x", 0},
      {"b_mc", 0},  {"0123456789012345678901234567890123456789012345678901234567890123", 0},
  };
  for (const Row& row : kRows) EXPECT_EQ(IsValidHostname(row.name), row.valid) << row.name;
  // The set function validates the name itself, so a caller that never asked IsValidHostname is
  // refused too.
  NetGlobalConfig staged{};
  std::strcpy(staged.hostName, "bad name");
  EXPECT_NE(qorv_porlux_glbconfset(&staged), 0);
}

TEST(NetworkManagerOem, PassthroughEntryChecks) {
  NetPfwServiceEntry entry{};
  // kNetPfwEntries is the first index past the table.
  EXPECT_NE(qorv_porlux_pfw_get_service_entry(kNetPfwEntries, &entry), 0);
  ASSERT_EQ(qorv_porlux_pfw_get_service_entry(3, &entry), 0);
  EXPECT_EQ(entry.state, kNetStateOff);
  entry.state = 7;
  EXPECT_NE(qorv_porlux_pfw_set_service_entry(3, &entry), 0);
  entry.state = kNetStateOn;
  std::memset(entry.address, 'a', sizeof entry.address);
  EXPECT_NE(qorv_porlux_pfw_set_service_entry(3, &entry), 0) << "an address text must end";
  EXPECT_NE(qorv_porlux_pfw_ValidityCheckPort(0, 22, 1, kNetStateOn), 0);
  EXPECT_EQ(qorv_porlux_pfw_ValidityCheckPort(8080, 22, 1, kNetStateOn), 0);
}

}  // namespace
