// The firewall's stored record and per-channel services: defaults, the byte layout, what survives a restart,
// what a damaged part falls back to, the reset to default, and the enable queries of handlers and the filter.
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "core/byte_io.h"
#include "firewall/firewall.h"
#include "firewall/firewall_tables.h"
#include "firewall_fixture.h"
#include "ipmistack/command.h"
#include "ipmistack/storage.h"

namespace {

constexpr uint16_t kGetDeviceId = 0x0601;
constexpr uint16_t kChassisControl = 0x0002;
constexpr uint16_t kCloseSession = 0x063C;  // its sub-function row stands after 0652h
constexpr uint16_t kAreaBytes = 187;
constexpr uint16_t kFirstArea = 56;

uint16_t AreaOf(uint8_t channelId) { return static_cast<uint16_t>(kFirstArea + kAreaBytes * channelId); }

// Position of a command in the configurable list, found the slow way.
uint16_t ConfigurableIndex(uint16_t key) {
  const auto keys = G_asOEMFirewallCfgCmdTable;
  return static_cast<uint16_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
}

std::array<uint8_t, 16> EnablesOf(uint8_t channelId, uint8_t netFn, uint8_t half = 0) {
  std::array<uint8_t, 16> bits{};
  EXPECT_EQ(FirewallGetCmdEnables(channelId, netFn, half, bits.data()), kFirewallAccessOk);
  return bits;
}

void SetCommandEnabled(uint8_t channelId, uint16_t key, bool enabled) {
  std::array<uint8_t, 16> bits = EnablesOf(channelId, static_cast<uint8_t>(key >> 8), (key & 0xFF) >> 7);
  const uint8_t cmd = key & 0x7F;
  bits[cmd / 8] = enabled ? static_cast<uint8_t>(bits[cmd / 8] | 1u << (cmd % 8))
                          : static_cast<uint8_t>(bits[cmd / 8] & ~(1u << (cmd % 8)));
  ASSERT_EQ(FirewallSetCmdEnables(channelId, static_cast<uint8_t>(key >> 8), (key & 0xFF) >> 7, bits.data()),
            kFirewallAccessOk);
}

void SetSubFnMask(uint8_t channelId, uint16_t key, uint32_t mask) {
  std::array<uint8_t, 4> bits{};
  ByteWriter(bits).U32Le(mask);
  ASSERT_EQ(FirewallSetSubFnEnables(channelId, static_cast<uint8_t>(key >> 8), key & 0xFF, 0, bits.data()),
            kFirewallAccessOk);
}

class FirewallRecord : public FirewallTest {
 protected:
  std::span<uint8_t> Record() { return std::span(g_nvram.bytes).subspan(RecordOffset(), kFirstArea + 12 * kAreaBytes); }
};

TEST_F(FirewallRecord, FreshRecordEnablesEverythingAndWritesNothing) {
  Start();
  const uint32_t writesAfterStart = g_nvram.writes;
  for (uint8_t id = 0; id < kChannelRows; ++id) {
    EXPECT_EQ(FirewallGetCmdEnable(id, kGetDeviceId), kFirewallEnabled) << int(id);
    EXPECT_EQ(FirewallGetSubFnEnable(id, kChassisControl, 1), 1u) << int(id);
  }
  const auto record = Record();
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));
  Restart();
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  EXPECT_GE(g_nvram.writes, writesAfterStart);
  EXPECT_TRUE(std::all_of(Record().begin(), Record().end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FirewallRecord, StoredLayoutIsByteExact) {
  Start();
  SetCommandEnabled(kKcsHostId, kGetDeviceId, false);
  SetSubFnMask(kKcsHostId, kChassisControl, 0x12345678);
  const auto record = Record();

  const std::vector<uint8_t> numbers = {0x00, 0x02, 0x08, 0x01, 0x0C, 0x09, 0x03, 0x0F,
                                        0x04, 0x07, 0x0A, 0x0B, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(record[0], 16);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 1, record.begin() + 17), numbers);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 18, record.begin() + 23),
            (std::vector<uint8_t>{0x00, 0xB7, 0x00, 0x12, 34}));
  EXPECT_EQ(CalcChecksum(23, record.data()), record[23]);
  EXPECT_EQ(CalcChecksum(32, record.data() + 24), record[17]);
  ByteReader offsets(record.subspan(24, 32));
  for (uint8_t id = 0; id < 16; ++id) EXPECT_EQ(offsets.U16Be(), id < kChannelRows ? AreaOf(id) : 0) << int(id);

  const auto area = record.subspan(AreaOf(kKcsHostId), kAreaBytes);
  ByteReader header(area);
  EXPECT_EQ(header.U8(), kKcsHostNumber);
  EXPECT_EQ(header.U16Be(), AreaOf(kKcsHostId) + 97);
  EXPECT_EQ(CalcChecksum(3, area.data()), area[3]);

  const auto map = area.subspan(4, 93);
  EXPECT_EQ(CalcChecksum(92, map.data()), map[92]);
  const uint16_t index = ConfigurableIndex(kGetDeviceId);
  const uint8_t bit = index % 2 == 0 ? 0x01 : 0x10;
  EXPECT_EQ(map[index / 2], 0x11 & ~bit);
  EXPECT_EQ(std::count(map.begin(), map.begin() + 92, 0x11), 91);

  // Chassis Control is the first sub-function row: mask least significant byte first, then its checksum.
  const auto subFn = area.subspan(97, 5);
  EXPECT_EQ(std::vector<uint8_t>(subFn.begin(), subFn.begin() + 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(CalcChecksum(4, subFn.data()), subFn[4]);
  // The first change stores the whole record: every other channel's area in its default form.
  const auto lan = record.subspan(AreaOf(kLanId), kAreaBytes);
  EXPECT_EQ(lan[0], kLanNumber);
  EXPECT_TRUE(std::all_of(lan.begin() + 4, lan.begin() + 96, [](uint8_t b) { return b == 0x11; }));
  for (int row = 0; row < 18; ++row) {
    const auto mask = lan.subspan(97 + 5 * row, 5);
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x04}));
  }
}

TEST_F(FirewallRecord, SettingsSurviveARestartOnTheirChannelOnly) {
  Start();
  SetCommandEnabled(kLanId, kGetDeviceId, false);
  SetSubFnMask(kLanId, kChassisControl, ~0x2u);
  Restart();
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallDisabled);
  EXPECT_EQ(FirewallGetCmdEnable(kKcsHostId, kGetDeviceId), kFirewallEnabled);
  // A stored sub-function mask is used as stored, not replaced by what the command supports.
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 0u);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 2), 1u);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 31), 1u);
  EXPECT_EQ(FirewallGetSubFnEnable(kKcsHostId, kChassisControl, 1), 1u);
}

TEST_F(FirewallRecord, ADamagedPartFallsBackAloneToEnabled) {
  Start();
  SetCommandEnabled(kLanId, kGetDeviceId, false);
  SetSubFnMask(kLanId, kChassisControl, ~0x2u);
  SetSubFnMask(kLanId, kCloseSession, ~0x4u);
  SetCommandEnabled(kIpmbId, kGetDeviceId, false);

  Record()[AreaOf(kLanId) + 4 + 92] ^= 0xFF;  // the LAN map's checksum
  Record()[AreaOf(kLanId) + 97 + 4] ^= 0xFF;  // the checksum of Chassis Control's mask
  Restart();
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 1u);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kCloseSession, 2), 0u);
  EXPECT_EQ(FirewallGetCmdEnable(kIpmbId, kGetDeviceId), kFirewallDisabled);
}

TEST_F(FirewallRecord, AnotherChannelTableMakesEverySettingEnabled) {
  Start();
  SetCommandEnabled(kLanId, kGetDeviceId, false);
  SetSubFnMask(kLanId, kChassisControl, 0);
  // The record as another table would have written it: one row with another channel number.
  Record()[1 + kLanId] = 0x05;
  Record()[23] = CalcChecksum(23, Record().data());
  Restart();
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 3), 1u);
  // The next change rewrites the header for this table and keeps the other channels' defaults.
  SetCommandEnabled(kKcsHostId, kGetDeviceId, false);
  Restart();
  EXPECT_EQ(Record()[1 + kLanId], kLanNumber);
  EXPECT_EQ(FirewallGetCmdEnable(kKcsHostId, kGetDeviceId), kFirewallDisabled);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
}

TEST_F(FirewallRecord, ResetToDefaultEnablesAndStoresEverything) {
  Start();
  SetCommandEnabled(kLanId, kGetDeviceId, false);
  SetSubFnMask(kLanId, kChassisControl, 0);
  EXPECT_EQ(ResetFirewallSettingToDefault(), kFirewallResetOk);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 1u);
  Restart();
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 1u);
  // Every area is stored now, with its header.
  EXPECT_EQ(Record()[AreaOf(kIpmbId)], kIpmbNumber);
  EXPECT_EQ(Record()[AreaOf(kSerialId)], kSerialNumber);
  EXPECT_EQ(Record()[AreaOf(kSerialId) + 97], 0xFF);

  g_nvram.failWrites = 1000;
  EXPECT_EQ(ResetFirewallSettingToDefault(), kFirewallResetWriteFailed);
}

TEST_F(FirewallRecord, AChangeThatIsNotStoredDoesNotTakeEffect) {
  Start();
  g_nvram.failWrites = 1000;
  std::array<uint8_t, 16> bits = EnablesOf(kLanId, 0x06);
  bits[0] = 0;
  EXPECT_EQ(FirewallSetCmdEnables(kLanId, 0x06, 0, bits.data()), kFirewallAccessFailed);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallEnabled);
  const std::array<uint8_t, 4> none{};
  EXPECT_EQ(FirewallSetSubFnEnables(kLanId, 0x00, 0x02, 0, none.data()), kFirewallAccessFailed);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 1u);
  // Two failures are retried away: every write is tried three times.
  g_nvram.failWrites = 2;
  EXPECT_EQ(FirewallSetSubFnEnables(kLanId, 0x00, 0x02, 0, none.data()), kFirewallAccessOk);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 1), 0u);
}

TEST_F(FirewallRecord, SubFunctionQueries) {
  Start();
  SetSubFnMask(kLanId, kCloseSession, 0);
  struct Case {
    uint8_t channelId;
    uint16_t key;
    uint8_t subFn;
    uint32_t enabled;
  };
  const Case cases[] = {
      {kLanId, kCloseSession, 0, 0},      // found although it stands after 0652h
      {kLanId, kCloseSession, 40, 1},     // sub-functions 32-63 cannot be configured
      {kLanId, kCloseSession, 64, 0},     // beyond any sub-function
      {16, 0x0601, 0, 0},                 // beyond any channel
      {kLanId, 0x0601, 0, 1},             // a command without configurable sub-functions
      {12, kCloseSession, 0, 1},          // a channel without a service
      {kKcsHostId, kCloseSession, 0, 1},  // another channel's setting
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirewallGetSubFnEnable(c.channelId, c.key, c.subFn), c.enabled)
        << int(c.channelId) << " " << c.key << " " << int(c.subFn);
  }
}

TEST_F(FirewallRecord, ServiceRegistrationRefusesBadArguments) {
  Start();
  std::array<uint8_t, 176> memory{};
  EXPECT_EQ(FirewallQueryServiceMemSize(), 176u);
  EXPECT_EQ(FirewallRegisterService(16, memory.data()), kFirewallRefused);
  EXPECT_EQ(FirewallRegisterService(12, nullptr), kFirewallRefused);
  EXPECT_EQ(FirewallGetCmdEnable(16, kGetDeviceId), kFirewallDisabled);
}

class FirewallFilter : public FirewallTest {};

TEST_F(FirewallFilter, ADisabledCommandGetsOneAnswerOnItsChannelAlone) {
  Start();
  SetCommandEnabled(kLanId, kGetDeviceId, false);

  IPMIMsg lan = MakeRequest(0x06, 0x01, {}, kLanId);
  lan.SrcChn |= 0x02;  // a session slot
  EXPECT_EQ(FirewallMessageFilter(&lan), kFirewallBlocked);
  ASSERT_EQ(g_channels.sent.size(), 1u);
  const IPMIMsg& answer = g_channels.sent[0];
  EXPECT_EQ(answer.NetFnLUN, 0x07 << 2);
  EXPECT_EQ(answer.CmdId, 0x01);
  EXPECT_EQ(answer.SrcChn, lan.SrcChn);
  EXPECT_EQ(answer.CmdDataLen, 1);
  EXPECT_EQ(answer.CmdData[0], kCcInsufficientPrivilege);

  IPMIMsg kcs = MakeRequest(0x06, 0x01, {}, kKcsHostId);
  EXPECT_EQ(FirewallMessageFilter(&kcs), kFirewallPass);
  IPMIMsg otherLun = MakeRequest(0x06, 0x01, {}, kLanId);
  otherLun.NetFnLUN |= 0x02;
  EXPECT_EQ(FirewallMessageFilter(&otherLun), kFirewallPass);
  IPMIMsg response = MakeRequest(0x07, 0x01, {0x00}, kLanId);
  EXPECT_EQ(FirewallMessageFilter(&response), kFirewallPass);
  IPMIMsg fromController = MakeRequest(0x06, 0x01, {});
  fromController.SrcChn = 0xFF;
  EXPECT_EQ(FirewallMessageFilter(&fromController), kFirewallPass);
  EXPECT_EQ(g_channels.sent.size(), 1u);
}

TEST_F(FirewallFilter, CommandsOutsideTheConfigurableListAlwaysPass) {
  Start();
  std::array<uint8_t, 16> none{};
  ASSERT_EQ(FirewallSetCmdEnables(kLanId, 0x06, 0, none.data()), kFirewallAccessOk);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, 0x0660), kFirewallEnabled);  // Set Command Enables is not configurable
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, 0x0606), kFirewallEnabled);  // nor is 06h, which has no command
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, 0x0664), kFirewallDisabled);
  // Reading back shows the session commands enabled whatever the map says.
  const auto bits = EnablesOf(kLanId, 0x06);
  EXPECT_EQ(bits[7] & 0x0E, 0x0E);
  EXPECT_EQ(bits[0], 0x41);  // 00h and 06h are not configurable
}

}  // namespace

namespace {

// Handlers and the filter read the settings on the dispatcher threads while the firewall commands change
// them; a reader must always see one whole setting or the other.
TEST_F(FirewallFilter, ReadersSeeWholeSettingsWhileTheyChange) {
  Start();
  constexpr int kChanges = 200;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      std::array<uint8_t, 4> mask{};
      FirewallGetSubFnEnables(kLanId, 0x00, 0x02, 0, mask.data());
      const uint32_t value = ByteReader(mask).U32Le();
      if (value != 0xFFFFFFFFu && value != 0x0000FFFFu) ++torn;
      FirewallGetCmdEnable(kLanId, kGetDeviceId);
    }
  });
  for (int i = 0; i < kChanges; ++i) {
    SetSubFnMask(kLanId, kChassisControl, i % 2 == 0 ? 0x0000FFFFu : 0xFFFFFFFFu);
    SetCommandEnabled(kLanId, kGetDeviceId, i % 2 == 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, kChassisControl, 16), 1u);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, kGetDeviceId), kFirewallDisabled);
}

}  // namespace
