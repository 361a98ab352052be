// The OEM LAN parameters through Set and Get LAN Configuration Parameters: the family gates, what is staged
// for the delayed apply and on which device, what goes to the network manager at once, and what is answered.
#include "network/oem_lan.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "lan_commands_fixture.h"
#include "network/delayed_apply.h"
#include "network/lan_ip_config.h"
#include "network/lan_ip_params.h"
#include "network/lan_records.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sends OEM parameters between C0h and D6h to channel 1 and looks past the completion code at the
// state each command left. Staged values sit per device in G_network_config, with a matching bit
// in that device's dirtyBits, until the delayed apply takes them; Staged and Dirty read these.
// Other parameters are checked by reading them back with Get, whose data opens with the revision
// byte 11h. Family and board gates are steered with ScopedEnv objects, which must outlive the
// commands they govern.
const NetIfConfig& Staged(uint8_t devId) { return G_network_config[devId].ifConfig; }
uint16_t Dirty(uint8_t devId) { return G_asDelayApplySM[devId].dirtyBits.load(); }

class OemLanTest : public LanCommandsTest {
 protected:
  void SetUp() override {
    LanCommandsTest::SetUp();
    // The tests send to channel 1 and then inspect record 0, which holds just as long as the
    // descriptor table ties device 0 to interface 1.
    ASSERT_EQ(G_psLANAbsIfDescTable[0].absIfId, 1) << "device 0 is served on interface 1";
  }
};

TEST_F(OemLanTest, OemByteIsKeptUntilTheNextStart) {
  EXPECT_EQ(Get({1, 0xD2, 0, 0}).code, 0xCC) << "never set";
  // One byte too many is a length error, C7h, and stores nothing; the next line sets the value for
  // real. The Get requests carry channel, parameter, set selector and block selector.
  EXPECT_EQ(Set({1, 0xD2, 1, 2}).code, 0xC7);
  EXPECT_EQ(Set({1, 0xD2, 0x5A}).code, 0x00);
  EXPECT_EQ(Get({1, 0xD2, 0, 0}).data, (Bytes{0x11, 0x5A}));
  EXPECT_EQ(Get({1, 0xD2, 1, 0}).code, 0xCC);
  // Bit 7 of the channel byte asks for the parameter revision alone, so the stored 5Ah is left
  // out.
  EXPECT_EQ(Get({0x81, 0xD2, 0, 0}).data, (Bytes{0x11}));
}

TEST_F(OemLanTest, IPv6StateIsStagedAsOneHotBit) {
  {
    const ScopedEnv family("YOR_FAMILY", std::nullopt);
    EXPECT_EQ(Set({1, 0xC9, 0}).code, 0xD5) << "IPv6 stays on for this family";
    // A refusal must leave the dirty bits clear too, or the delayed apply would be armed for
    // nothing.
    EXPECT_EQ(Dirty(0), 0);
    EXPECT_EQ(Set({1, 0xC9, 1}).code, 0x00);
    EXPECT_EQ(Staged(0).ipv6State, kNetStateOn);
    EXPECT_NE(Dirty(0) & kDirtyInterface, 0);
    // kNetUnchangedU8 is the mark of a field nobody staged.
    EXPECT_EQ(Staged(1).ipv6State, kNetUnchangedU8) << "the other device is untouched";
  }
  const ScopedEnv family("YOR_FAMILY", "zephyr");
  const ScopedEnv board("MOJ_NETWORK_BOARD", std::nullopt);
  // The same request that was refused above passes under this family, so the gate and not the
  // value decided.
  EXPECT_EQ(Set({1, 0xC9, 0}).code, 0x00);
  EXPECT_EQ(Staged(0).ipv6State, kNetStateOff);
  // 1 << 32 and above is no bit at all; on x86 it wrapped to "off" past the family gate.
  for (const uint8_t value : {2, 0x20, 0xFF}) {
    EXPECT_EQ(Set({1, 0xC9, value}).code, 0xCC) << int(value);
    EXPECT_EQ(Staged(0).ipv6State, kNetStateOff);
  }
}

TEST_F(OemLanTest, LinkSettingsBelongToFamiliesWithTheirOwnBoard) {
  for (const char* refused : {"moj", "kelvane", "corvale"}) {
    const ScopedEnv family("YOR_FAMILY", refused);
    EXPECT_EQ(Set({1, 0xC3, 1}).code, 0xD6) << refused;
  }
  {
    const ScopedEnv family("YOR_FAMILY", std::nullopt);
    EXPECT_EQ(Set({1, 0xC4, 1}).code, 0xD6);
  }
  const ScopedEnv family("YOR_FAMILY", "zephyr");
  // A row sends value as parameter, expects code, and then expects staged in
  // linkSettings[setting].
  struct Row {
    uint8_t parameter, value, code;
    uint8_t setting, staged;
  };
  // For C3h and C4h the staged byte is 1 << value: 1 gives 02h and 2 gives 04h. C5h works
  // differently, with 0 giving 02h and 7 giving 01h. The rows depend on their order: a refused row
  // expects the byte that the last accepted row for that setting left behind.
  constexpr Row kRows[] = {
      {0xC3, 1, 0x00, 0, 0x02}, {0xC3, 8, 0xCC, 0, 0x02}, {0xC3, 40, 0xCC, 0, 0x02}, {0xC3, 2, 0xFF, 0, 0x02},
      {0xC4, 2, 0x00, 1, 0x04}, {0xC4, 3, 0xFF, 1, 0x04}, {0xC5, 0, 0x00, 2, 0x02},  {0xC5, 7, 0x00, 2, 0x01},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(Set({1, row.parameter, row.value}).code, row.code)
        << std::hex << int(row.parameter) << " " << int(row.value);
    EXPECT_EQ(Staged(0).linkSettings[row.setting], row.staged)
        << std::hex << int(row.parameter) << " " << int(row.value);
  }
}

TEST_F(OemLanTest, InterfaceValuesAreStagedOnTheDeviceTheMapNames) {
  EXPECT_EQ(Set({1, 0xCB, 10, 0, 0, 5, 255, 255, 255, 0}).code, 0x00);
  EXPECT_STREQ(Staged(0).ipv4Address, "10.0.0.5");
  EXPECT_STREQ(Staged(0).ipv4Mask, "255.255.255.0");
  // The MTU comes low byte first: DCh, 05h is 05DCh, which is 1500. With one byte missing the
  // request fails with C7h.
  EXPECT_EQ(Set({1, 0xC6, 0xDC, 0x05}).code, 0x00);
  EXPECT_EQ(Staged(0).mtu, 1500);
  EXPECT_EQ(Set({1, 0xC6, 0xDC}).code, 0xC7);

  // Another map: interface 1 serves device 1, and nothing may land on device 0.
  const uint8_t second = G_psLANAbsIfDescTable[1].absIfId;
  // The request still names channel 1; swapping the two descriptors alone moves the staged value
  // to device 1.
  G_psLANAbsIfDescTable[0].absIfId = 2;
  G_psLANAbsIfDescTable[1].absIfId = 1;
  EXPECT_EQ(Set({1, 0xC1, 0}).code, 0x00);
  EXPECT_EQ(Staged(1).ifState, kNetStateOff);
  EXPECT_EQ(Staged(0).ifState, kNetUnchangedU8);
  // No device on the interface at all: refused, not index -1 or a stranger's record.
  G_psLANAbsIfDescTable[1].absIfId = kNoAbsIf;
  EXPECT_EQ(Set({1, 0xC1, 1}).code, 0xFF);
  // Device 1 still holds the Off staged above, so the refused On reached no record.
  EXPECT_EQ(Staged(1).ifState, kNetStateOff);
  // The descriptor table is global, so both entries are put back for the tests that follow.
  G_psLANAbsIfDescTable[0].absIfId = 1;
  G_psLANAbsIfDescTable[1].absIfId = second;
}

TEST_F(OemLanTest, NothingIsStagedWhileTheDelayedApplyRuns) {
  // The slot's state is set by hand; no timer has to fire for the stagers to see an apply in
  // progress.
  G_asDelayApplySM[0].state = kDelayApplyApplying;
  EXPECT_EQ(Set({1, 0xC1, 1}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xC0, 0}).code, 0xFF);
  // NetSetHostName reports a refusal as 1 and not as a completion code.
  EXPECT_EQ(NetSetHostName("bmc-one", kLanHandle), 1u);
  EXPECT_EQ(Staged(0).ifState, kNetUnchangedU8);
  EXPECT_EQ(G_network_config[0].global.hostName[0], '\0');
}

// True once the thread sleeps in the kernel, as one waiting for a lock does.
bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The second field of the stat line is the thread name in parentheses, which may itself hold
  // spaces and parentheses. Searching for the last ')' gets past it; the state letter follows
  // after one space.
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// The apply takes the staged record under the staging lock once its timer has marked the slot: a change that
// looked at the slot before and staged after would be answered as set and then lost. Every OEM stager waits
// for the lock and looks at the slot under it.
TEST_F(OemLanTest, StagingWaitsForTheApplyAndIsThenRefused) {
  const ScopedEnv family("YOR_FAMILY", "dustmere");
  const ScopedEnv codename("YOR_CODENAME", std::nullopt);
  // Both functions answer yes or no, so one loop can drive stagers with different return codes and
  // different target fields.
  struct Case {
    const char* name;
    std::function<bool()> set;  // true when accepted
    std::function<bool()> staged;
  };
  const Case kCases[] = {
      {"interface state",
       [] {
         return Set({1, 0xC1, 0}).code == 0x00;
       },
       [] { return Staged(0).ifState != kNetUnchangedU8; }},
      {"network mode",
       [] {
         return Set({1, 0xC0, 0, 1}).code == 0x00;
       },
       [] { return G_network_config[0].requestedMode != 0; }},
      {"host name", [] { return NetSetHostName("bmc-two", kLanHandle) == 0; },
       [] { return G_network_config[0].global.hostName[0] != '\0'; }},
  };
  for (const Case& c : kCases) {
    // The previous case left the slot in the applying state, which would refuse this change before
    // it had to wait for the lock.
    G_asDelayApplySM[0].state = kDelayApplyIdle;
    // The test holds the staging lock in the place of the apply, so the stager started next gets
    // stuck behind it.
    std::unique_lock apply(G_LANIPCfgStagingLock);
    std::atomic<pid_t> tid{0};
    std::future<bool> accepted = std::async(std::launch::async, [&] {
      // The kernel thread ID is what /proc lists; it stays 0 until the thread runs, and the wait
      // below treats 0 as not started.
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      return c.set();
    });
    // Goes on once the change has returned or its thread sleeps. A stager that ignored the lock
    // would return at once, and the checks below would then report it as accepted.
    ASSERT_TRUE(WaitUntil([&] {
      return accepted.wait_for(std::chrono::seconds(0)) == std::future_status::ready || (tid != 0 && ThreadSleeps(tid));
    })) << c.name;
    // The state must change before the lock is released. A stager that had looked at the slot
    // before waiting would still believe it idle and stage its value; one that looks under the
    // lock sees the apply and refuses.
    G_asDelayApplySM[0].state = kDelayApplyApplying;  // the timer fired while the change was on its way
    apply.unlock();
    EXPECT_FALSE(accepted.get()) << c.name;
    EXPECT_FALSE(c.staged()) << c.name;
  }
  G_asDelayApplySM[0].state = kDelayApplyIdle;
}

TEST_F(OemLanTest, NetworkModeAndChannel) {
  const ScopedEnv family("YOR_FAMILY", "dustmere");
  const ScopedEnv codename("YOR_CODENAME", std::nullopt);
  EXPECT_EQ(Set({1, 0xC0, 1}).code, 0xFF) << "only the dedicated mode";
  EXPECT_EQ(Set({1, 0xC0, 0, 9}).code, 0xFF) << "no such NC-SI channel";
  // The first value byte is the mode and the optional second one the NC-SI channel. Mode 0 on the
  // wire is kept as 1 in requestedMode, and the Get below turns it back into 0.
  EXPECT_EQ(Set({1, 0xC0, 0, 2}).code, 0x00);
  EXPECT_EQ(G_network_config[0].requestedMode, 1);
  EXPECT_EQ(G_network_config[0].requestedNCSIChannel, 2u);
  EXPECT_NE(Dirty(0) & kDirtyNetworkMode, 0);
  {
    // The code name overrides the family: the mode accepted a moment ago is now refused, until the
    // scope ends.
    const ScopedEnv vorn("YOR_CODENAME", "VORN");
    EXPECT_EQ(Set({1, 0xC0, 0}).code, 0xFF);
  }
  const Answer mode = Get({1, 0xC0, 0, 0});
  ASSERT_EQ(mode.code, 0x00);
  ASSERT_EQ(mode.data.size(), 3u);
  EXPECT_EQ(mode.data[1], 0) << "mode 1 is answered as 0";
}

TEST_F(OemLanTest, NetworkingModeType) {
  const ScopedEnv onboard("ONBOARD_NCSI_SUPPORT", std::nullopt);
  const ScopedEnv shift("PLT_NETMODE1_CHLSHIFT_EN", "0");
  // Of the types tried without a further byte, 1 alone is accepted; 0, 3 and 4 fail, and so does 1
  // followed by a channel of 1.
  EXPECT_EQ(Set({1, 0xD6, 3}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xD6, 0}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xD6, 4}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xD6, 1, 1}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xD6, 1}).code, 0x00);
  // Selector FFh asks for the mode in use. An unknown selector such as 4 is a bad request, CCh,
  // while 1 is known but fails with FFh on this board.
  const Answer current = Get({1, 0xD6, 0xFF, 0});
  EXPECT_EQ(current.code, 0x00);
  EXPECT_EQ(current.data.size(), 4u);
  EXPECT_EQ(current.data[1], 0);
  EXPECT_EQ(Get({1, 0xD6, 4, 0}).code, 0xCC);
  EXPECT_EQ(Get({1, 0xD6, 1, 0}).code, 0xFF) << "the board has no shared mode";
}

TEST_F(OemLanTest, PassthroughEntry) {
  // After the entry number and two port pairs comes the destination, in one of two forms: a single
  // byte, where 0 and 1 are accepted and 2 is refused, or four address bytes.
  EXPECT_EQ(Set({1, 0xCA, 0, 0x50, 0x1F, 0x16, 0x00, 1}).code, 0x00);
  EXPECT_EQ(Get({1, 0xCA, 0, 0}).data, (Bytes{0x11, 0, 0x50, 0x1F, 0x16, 0x00, 1})) << "routed through the CMM";
  // Four bytes store an address, and Get answers in the same long form.
  EXPECT_EQ(Set({1, 0xCA, 0, 0x50, 0x1F, 0x16, 0x00, 10, 0, 0, 9}).code, 0x00);
  EXPECT_EQ(Get({1, 0xCA, 0, 0}).data, (Bytes{0x11, 0, 0x50, 0x1F, 0x16, 0x00, 10, 0, 0, 9}));
  EXPECT_EQ(Set({1, 0xCA, 0, 0x50, 0x1F, 0x16, 0x00, 2}).code, 0xFF);
  EXPECT_EQ(Set({1, 0xCA, 0, 0x00, 0x00, 0x16, 0x00, 1}).code, 0xFF) << "port 0";
  EXPECT_EQ(Set({1, 0xCA, 0, 0x50, 0x1F, 0x16, 0x00, 0}).code, 0x00);
  EXPECT_EQ(Get({1, 0xCA, 0, 0}).data, (Bytes{0x11, 0, 0x50, 0x1F, 0x16, 0x00, 0}));
  NetPfwServiceEntry entry{};
  ASSERT_EQ(qorv_porlux_pfw_get_service_entry(kOemPassthroughEntry, &entry), 0);
  EXPECT_EQ(entry.kind, 0x43);
  EXPECT_EQ(entry.absIfId, 1);
  // The final Set with 0 changed what Get answers but did not erase the address stored before it.
  EXPECT_STREQ(entry.address, "10.0.0.9");
}

TEST_F(OemLanTest, ReadsFromTheInterfaceInUse) {
  const Answer linkLocal = Get({1, 0xC8, 0, 0});
  ASSERT_EQ(linkLocal.code, 0x00);
  // The leading 1 in these sizes is the revision byte.
  EXPECT_EQ(linkLocal.data.size(), 1u + 17) << "prefix length and 16 address bytes";
  const Answer mac = Get({1, 0xC7, 0, 0});
  EXPECT_EQ(mac.data.size(), 1u + 6);
  const Answer address = Get({1, 0xCB, 0, 0});
  ASSERT_EQ(address.code, 0x00);
  EXPECT_EQ(address.data.size(), 1u + 8);
  EXPECT_EQ(Get({1, 0xC1, 0, 0}).data, (Bytes{0x11, 1})) << "interface 1 is on";
  EXPECT_EQ(Get({1, 0xC2, 0, 0}).data, (Bytes{0x11, 0})) << "no DUID yet";
  EXPECT_EQ(Get({1, 0xC7, 1, 0}).code, 0xCC);
}

TEST_F(OemLanTest, DuidTextToBytes) {
  struct Row {
    const char* text;
    uint32_t result;
    Bytes bytes;
  };
  // The output is a length byte followed by the bytes, so empty text still yields a single 0.
  // Digits must come in full pairs joined by colons: "00:1" is short, "00:01:" ends on a
  // separator, and " 1:02" has a blank that number parsers such as strtoul would skip.
  const Row rows[] = {
      {"", kOemOk, {0}},         {"00:01:0a:FF", kOemOk, {4, 0x00, 0x01, 0x0A, 0xFF}},
      {"00:1", kOemFailed, {}},  {"00-01", kOemFailed, {}},
      {" 1:02", kOemFailed, {}}, {"00:01:", kOemFailed, {}},
  };
  for (const Row& row : rows) {
    uint8_t buffer[140] = {};
    ByteWriter out(buffer, sizeof buffer);
    EXPECT_EQ(OEMLANGetDUID(row.text, out), row.result) << row.text;
    if (row.result == kOemOk) {
      EXPECT_EQ(Bytes(buffer, buffer + out.Size()), row.bytes) << row.text;
    }
  }
}

TEST_F(OemLanTest, ArpEchoFinishAddress) {
  EXPECT_EQ(Set({1, 0xCC, 192, 0, 2, 77}).code, 0x00);
  EXPECT_EQ(Get({1, 0xCC, 0, 0}).data, (Bytes{0x11, 192, 0, 2, 77}));
}

TEST_F(OemLanTest, PackagePriorities) {
  EXPECT_EQ(Set({1, 0xD4, 0x30}).code, 0x00);
  EXPECT_EQ(Get({1, 0xD4, 0, 0}).data, (Bytes{0x11, 0x30}));
  // D3h still reads 0 after D4h was set, so the two priorities are stored apart.
  EXPECT_EQ(Get({1, 0xD3, 0, 0}).data, (Bytes{0x11, 0x00}));
  EXPECT_EQ(Set({1, 0xD4, 0x31}).code, 0xFF) << "the board has no mode 2";
}

TEST_F(OemLanTest, HostNameIsStagedForTheFirstDevice) {
  EXPECT_EQ(NetSetHostName("bad name", kLanHandle), 1u);
  EXPECT_EQ(NetSetHostName("bmc-one", kLanHandle), 0u);
  EXPECT_STREQ(G_network_config[0].global.hostName, "bmc-one");
  EXPECT_NE(Dirty(0) & kDirtyGlobal, 0);
  // "bmc-one" fills these 8 bytes exactly, with its terminating zero. The strlen check needs the
  // answer to be terminated inside the buffer.
  char name[8];
  EXPECT_EQ(NetGetHostName(name, sizeof name), 0u);
  EXPECT_LT(std::strlen(name), sizeof name);
}

TEST_F(OemLanTest, ParametersItDoesNotServeGoOnDownTheChain) {
  // The next handler's result is set to success, so 00h here is its answer; the call counter shows
  // that the request really got there, once for the Set and once more for the Get.
  g_handler.result = 0;
  EXPECT_EQ(Set({1, 0xCD, 1}).code, 0x00);
  EXPECT_EQ(g_handler.calls, 1);
  EXPECT_EQ(Get({1, 0xCF, 0, 0}).code, 0x00);
  EXPECT_EQ(g_handler.calls, 2);
}

}  // namespace
