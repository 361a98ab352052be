// The serial/modem configuration: the parameter table's checks and effects, what is written and kept across a
// restart (also after a failed write and a failed mode switch), the start-up checks, the terminal
// configuration and the reset to default.
#include <gtest/gtest.h>

#include "ipmistack/command.h"
#include "ipmistack/storage.h"
#include "serial_config_fixture.h"
#include "support/config_store_lock.h"
#include "support/memory_nvram.h"
#include "user/user_lockout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every parameter the table serves, with the length of its data.
struct Readable {
  uint8_t parameter;
  size_t length;
};
// The lengths count data only, since Get returns the completion code apart from the data:
// parameter 2 has five bytes, one for each privilege level, and parameter 54 has six.
constexpr Readable kReadable[] = {{0, 1}, {1, 1}, {2, 5},  {3, 1},  {4, 1},  {6, 1},
                                  {7, 2}, {8, 2}, {29, 2}, {50, 1}, {51, 3}, {54, 6}};

TEST_F(SerialConfig, AFreshBoardStartsFromTheBuiltInDefaultsFittedToEachPort) {
  // The port's capability must change before Boot, because the start fits the defaults to what the
  // driver reports at that moment.
  g_uart.multiplexable[1] = 0;
  // Zeroing the whole NVRAM leaves the start no valid record, so it has to build and write the
  // defaults for both ports.
  g_memoryNvram.bytes.assign(g_memoryNvram.bytes.size(), 0);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 2).second, (Bytes{0x17, 0x17, 0x17, 0x17, 0x17}));
  EXPECT_EQ(Get(0, 3).second, Bytes{0x81});
  EXPECT_EQ(Get(0, 7).second, (Bytes{0x00, 0x07}));
  EXPECT_EQ(Get(0, 8).second, (Bytes{0x06, 0x08}));
  // Port 1 differs from port 0 only in the second byte: 08h is cleared because the port reports
  // that it cannot be multiplexed.
  EXPECT_EQ(Get(1, 8).second, (Bytes{0x06, 0x00})) << "escape switching needs a mux";
  EXPECT_EQ(Get(0, 29).second, (Bytes{0x27, 0x11}));
  EXPECT_EQ(Get(0, 50).second, Bytes{0x1F});
  EXPECT_EQ(Get(0, 51).second, (Bytes{0x00, 0x21, 0xC0}));
  EXPECT_EQ(SerIsPortSharing(Instance(0)), 1u);
  EXPECT_EQ(SerIsPortSharing(Instance(1)), 0u);
  // The defaults were written: a second start finds them without replacing anything.
  const uint32_t writes = g_memoryNvram.writes;
  ASSERT_NO_FATAL_FAILURE(Boot());
  // An equal write count shows that the start-up check accepts the defaults it wrote itself,
  // including the fitted value of port 1. If the check and the fitting disagreed, each start would
  // write the area again.
  EXPECT_EQ(g_memoryNvram.writes, writes);
  EXPECT_EQ(Get(1, 8).second, (Bytes{0x06, 0x00}));
}

TEST_F(SerialConfig, EveryParameterReadsWithItsLengthAndSelectorsAreRefused) {
  for (const Readable& r : kReadable) {
    const auto [cc, data] = Get(0, r.parameter);
    // The cast to int makes a failure print the parameter's number; a uint8_t would be streamed as
    // a character.
    EXPECT_EQ(cc, kCcOk) << int(r.parameter);
    EXPECT_EQ(data.size(), r.length) << int(r.parameter);
    // Each selector is tried alone, so a check that looked at only one of them would fail here.
    EXPECT_EQ(Get(0, r.parameter, 1, 0).first, kCcInvalidDataField) << int(r.parameter);
    EXPECT_EQ(Get(0, r.parameter, 0, 1).first, kCcInvalidDataField) << int(r.parameter);
  }
  // Several of these numbers lie right beside served ones (5, 9, 28, 30, 49, 52, 53, 55), so a
  // table lookup that is off by one, or that treats a gap as part of a range, shows up. Reading
  // and setting must both refuse them with the same code.
  for (uint8_t parameter : {5, 9, 28, 30, 49, 52, 53, 55, 0xC0, 0xFF}) {
    EXPECT_EQ(Get(0, parameter).first, kCcParameterNotSupported) << int(parameter);
    EXPECT_EQ(Set(0, parameter, {0}), kCcParameterNotSupported) << int(parameter);
  }
  EXPECT_EQ(Get(0, 1).second, Bytes{0x17});
}

TEST_F(SerialConfig, RefusedValuesChangeNothingAndWriteNothing) {
  struct Case {
    uint8_t parameter;
    Bytes data;
    uint8_t cc;
  };
  // Each row is wrong in one respect, and the code tells which kind of check caught it: length,
  // read-only, range or value. For the baud code in parameter 7, 0Bh and 0Fh lie above the highest
  // accepted code 0Ah and answer out of range, 05h answers an invalid field, and 17h is the valid
  // code 7 with a reserved bit set above it.
  const Case cases[] = {
      {0, {2}, kCcInvalidDataField},  // commit write is not offered
      {1, {0x17}, kCcParameterReadOnly},
      {50, {0x1F}, kCcParameterReadOnly},
      {2, {0x17, 0x17, 0x17, 0x17}, kCcReqDataLenInvalid},
      {2, {0x08, 0x17, 0x17, 0x17, 0x00}, kCcInvalidDataField},  // callback level, reserved bit
      {2, {0x17, 0x40, 0x17, 0x17, 0x00}, kCcInvalidDataField},
      {2, {0x17, 0x17, 0x17, 0x17, 0x01}, kCcInvalidDataField},  // the OEM level takes no login
      {3, {0x85}, kCcInvalidDataField},                          // basic and terminal together
      {3, {0x01}, kCcInvalidDataField},                          // modem connection
      {3, {0x8C}, kCcInvalidDataField},
      {4, {0x12}, kCcInvalidDataField},
      {6, {0x03}, kCcInvalidDataField},
      {7, {0x00}, kCcReqDataLenInvalid},
      {7, {0x00, 0x0B}, kCcParameterOutOfRange},
      {7, {0x00, 0x0F}, kCcParameterOutOfRange},
      {7, {0x00, 0x05}, kCcInvalidDataField},
      {7, {0x00, 0x17}, kCcInvalidDataField},
      {7, {0x01, 0x07}, kCcInvalidDataField},
      {7, {0x40, 0x07}, kCcInvalidDataField},  // the port has no flow control
      {7, {0xC0, 0x07}, kCcInvalidDataField},
      {8, {0x01, 0x08}, kCcInvalidDataField},
      {8, {0x06, 0x04}, kCcInvalidDataField},
      {29, {0xE7, 0x11}, kCcInvalidDataField},  // target 11b
      {29, {0x37, 0x11}, kCcInvalidDataField},
      {29, {0x27, 0x13}, kCcInvalidDataField},        // input newline
      {29, {0x27, 0x61}, kCcInvalidDataField},        // output newline
      {51, {0x01, 0x21, 0x40}, kCcInvalidDataField},  // another port's number
      {51, {0x00, 0x21, 0x10}, kCcInvalidDataField},
      {51, {0x00, 0x21, 0x00}, kCcInvalidDataField},  // a channel number without bit 7
      {54, {0x02, 3, 0, 0, 0, 0}, kCcInvalidDataField},
  };
  // The snapshot is compared once after all the rows, so a refused request that had already
  // changed part of a parameter is still noticed. The write counter belongs to the whole NVRAM and
  // would also show a write made for port 1.
  const std::vector<Bytes> before = Snapshot(0);
  const uint32_t writes = g_memoryNvram.writes;
  for (const Case& c : cases) EXPECT_EQ(Set(0, c.parameter, c.data), c.cc) << int(c.parameter);
  EXPECT_EQ(Snapshot(0), before);
  EXPECT_EQ(g_memoryNvram.writes, writes);
  EXPECT_TRUE(g_uart.calls.empty());
}

TEST_F(SerialConfig, SetInProgressIsClaimedOnceAndNeverWritten) {
  const uint32_t writes = g_memoryNvram.writes;
  EXPECT_EQ(Set(0, 0, {1}), kCcOk);
  // The second claim must fail though it carries the same value 1: the parameter works as a lock,
  // not as a plain byte. Setting 0 releases it, and the claim after that succeeds again.
  EXPECT_EQ(Set(0, 0, {1}), kCcSetInProgress);
  EXPECT_EQ(Get(0, 0).second, Bytes{1});
  EXPECT_EQ(Get(1, 0).second, Bytes{0}) << "each port has its own";
  EXPECT_EQ(Set(0, 0, {0}), kCcOk);
  EXPECT_EQ(Set(0, 0, {1}), kCcOk);
  EXPECT_EQ(g_memoryNvram.writes, writes);
}

TEST_F(SerialConfig, ChangesAreKeptAcrossARestart) {
  EXPECT_EQ(Set(0, 2, {0x00, 0x14, 0x14, 0x14, 0x00}), kCcOk);
  EXPECT_EQ(Set(0, 4, {0x05}), kCcOk);
  EXPECT_EQ(Set(0, 6, {0x00}), kCcOk);
  EXPECT_EQ(Set(1, 7, {0x00, 0x0A}), kCcOk);
  EXPECT_EQ(Set(1, 8, {0x02, 0x0A}), kCcOk);
  // 40h in the first byte addresses the stored terminal configuration only. The volatile one
  // changes at the next start, which is why the pair is read after Boot, and it reads back as 02h
  // without the target bits.
  EXPECT_EQ(Set(1, 29, {0x40 | 0x02, 0x12}), kCcOk);
  EXPECT_EQ(Set(1, 51, {0x01, 0x03, 0x04}), kCcOk);
  // Port 0 is compared as a whole, so changes made to port 1 that spilled into its neighbour's
  // record would be found as well.
  const std::vector<Bytes> port0 = Snapshot(0);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Snapshot(0), port0);
  EXPECT_EQ(Get(1, 29).second, (Bytes{0x02, 0x12})) << "the start applies the stored terminal configuration";
  EXPECT_EQ(Get(1, 7).second, (Bytes{0x00, 0x0A}));
  EXPECT_EQ(Get(1, 8).second, (Bytes{0x02, 0x0A}));
  EXPECT_EQ(Get(1, 51).second, (Bytes{0x01, 0x03, 0x04}));
  EXPECT_EQ(Get(0, 2).second, (Bytes{0x00, 0x14, 0x14, 0x14, 0x00}));
}

TEST_F(SerialConfig, ResendingTheStoredValuesWritesNothing) {
  const uint32_t writes = g_memoryNvram.writes;
  // The default for the OEM level is 17h, while a request is accepted with 00h there. This first
  // request therefore really changes the record, and only after it can the data read back be sent
  // again unchanged.
  EXPECT_EQ(Set(0, 2, {0x17, 0x17, 0x17, 0x17, 0x00}), kCcOk) << "the stored OEM byte 17h counts as changed";
  EXPECT_GT(g_memoryNvram.writes, writes);
  const uint32_t after = g_memoryNvram.writes;
  // The read-only parameters 1 and 50 would be refused, and parameter 0 is not stored, so they are
  // left out.
  for (uint8_t parameter : {2, 3, 4, 6, 7, 8}) {
    EXPECT_EQ(Set(0, parameter, Get(0, parameter).second), kCcOk) << int(parameter);
  }
  EXPECT_EQ(g_memoryNvram.writes, after);
  EXPECT_TRUE(g_uart.calls.empty()) << "nothing reached the UART";
}

TEST_F(SerialConfig, AFailedWriteAnswersC0hAndTheNextWriteStoresTheWholeArea) {
  // One write fails and the next one succeeds, without the test resetting the double in between.
  g_memoryNvram.failWrites = 1;
  EXPECT_EQ(Set(0, 4, {0x05}), kCcBusy);
  EXPECT_EQ(Get(0, 4).second, Bytes{0x05}) << "the working copy keeps the value";
  // This request concerns the other port, yet it also brings port 0's value 05h into storage,
  // because the area is written as a whole. Were only the changed record written, the value from
  // the failed write would be lost at Boot.
  EXPECT_EQ(Set(1, 7, {0x00, 0x0A}), kCcOk);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 4).second, Bytes{0x05});
  EXPECT_EQ(Get(1, 7).second, (Bytes{0x00, 0x0A}));
}

TEST_F(SerialConfig, AFailedModeSwitchReadsBackTheModeThatRunsAndWritesNothing) {
  g_uart.setModeResult = 1;
  EXPECT_EQ(Set(0, 3, {0x84}), kCcInvalidDataField);
  // The mode in use is recognised by its receive function. The driver reports a failure, but the
  // channel has already moved to terminal mode, so the parameter has to read 84h to match what
  // runs.
  ASSERT_EQ(Instance(0)->modeOps.ReceiveMsg, G_aSerChannelTServiceFuncTable.ReceiveMsg) << "terminal mode runs";
  EXPECT_EQ(Get(0, 3).second, Bytes{0x84});
  EXPECT_EQ(GetSerChannelProtocolType(kSerialChannelId), 9);
  // Storage still holds 81h, so the restart returns the port to basic mode and the second half
  // begins from a known state.
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 3).second, Bytes{0x81}) << "nothing was written";

  g_uart.setModeResult = 0;
  g_uart.calls.clear();
  EXPECT_EQ(Set(0, 3, {0x84}), kCcOk);
  // The port is disabled before its mode changes and enabled afterwards. Modes appear as numbers
  // here: 84h gives mode 2, and 81h gives mode 1, as the reset test shows.
  EXPECT_EQ(g_uart.calls, (std::vector<std::string>{"disable 0 0", "mode 0 2", "enable 0 0"}));
  EXPECT_EQ(GetSerChannelProtocolType(kSerialChannelId), 9) << "terminal mode";
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 3).second, Bytes{0x84});
  EXPECT_EQ(Set(0, 3, {0x81}), kCcOk);
}

TEST_F(SerialConfig, CommSettingsReachTheUartOnlyWhileTheLineIsTheChannels) {
  EXPECT_EQ(Set(0, 7, {0x00, 0x0A}), kCcOk);
  // Flow control and baud rate are changed between disable and enable. The driver receives the
  // baud code as it stands in the low bits of the second byte: 0Ah is logged as 10.
  EXPECT_EQ(g_uart.calls, (std::vector<std::string>{"disable 0 0", "flow 0 0", "baud 0 10", "enable 0 0"}));
  g_uart.calls.clear();
  Instance(0)->muxPosition = 2;  // SOL holds the line
  // With the line held elsewhere the setting is accepted and kept, but the UART is left alone so
  // that the running traffic is not disturbed.
  EXPECT_EQ(Set(0, 7, {0x00, 0x08}), kCcOk);
  EXPECT_TRUE(g_uart.calls.empty());
  EXPECT_EQ(Get(0, 7).second, (Bytes{0x00, 0x08}));
}

TEST_F(SerialConfig, FlowControlFollowsThePortsCapability) {
  struct Case {
    uint8_t capability;
    uint8_t flow;
    uint8_t cc;
  };
  // Capability 1 permits 40h, 2 permits 80h, and 3 permits either. C0h asks for both at once and
  // is refused even when the port has both.
  const Case cases[] = {{1, 0x40, kCcOk},
                        {1, 0x80, kCcInvalidDataField},
                        {2, 0x80, kCcOk},
                        {2, 0x40, kCcInvalidDataField},
                        {3, 0x40, kCcOk},
                        {3, 0x80, kCcOk},
                        {3, 0xC0, kCcInvalidDataField}};
  for (const Case& c : cases) {
    // The capability changes without a restart, so the check has to ask the driver at each request
    // instead of keeping an answer from the start.
    g_uart.flowControl[0] = c.capability;
    EXPECT_EQ(Set(0, 7, {c.flow, 0x07}), c.cc) << int(c.capability) << " " << int(c.flow);
  }
}

TEST_F(SerialConfig, MuxSwitchControlTellsTheUartAndThePing) {
  // The first byte goes from the default 06h to 02h, which gives one ems call. The next request
  // keeps 02h and only moves the second byte from 0Ah to 08h, so no further call follows.
  EXPECT_EQ(Set(0, 8, {0x02, 0x0A}), kCcOk);
  EXPECT_EQ(g_uart.calls, std::vector<std::string>{"ems 0 1"});
  EXPECT_EQ(Set(0, 8, {0x02, 0x08}), kCcOk);
  EXPECT_EQ(g_uart.calls.size(), 1u) << "EMS detection unchanged";
  g_uart.multiplexable[1] = 0;
  // Once the port is no longer multiplexable, 08h in the second byte is refused, while 02h is
  // still accepted.
  EXPECT_EQ(Set(1, 8, {0x06, 0x08}), kCcInvalidDataField);
  EXPECT_EQ(Set(1, 8, {0x06, 0x02}), kCcOk);
}

TEST_F(SerialConfig, TerminalConfigurationTargets) {
  const uint32_t writes = g_memoryNvram.writes;
  // Non-volatile only: written, the volatile one keeps working.
  EXPECT_EQ(Set(0, 29, {0x40 | 0x02, 0x11}), kCcOk);
  EXPECT_GT(g_memoryNvram.writes, writes);
  EXPECT_EQ(Get(0, 29).second, (Bytes{0x27, 0x11}));
  EXPECT_TRUE(g_uart.calls.empty());
  uint8_t both[kSerTcfgQueryBytes] = {};
  SerTcfgGetResponse query{.completionCode = 0xEE, .length = 0, .buffer = both};
  OnSerTASCGetCmdTCFG(Instance(0), nullptr, &query);
  EXPECT_EQ(query.length, kSerTcfgQueryBytes);
  // The query returns the volatile pair first and the stored pair second, so the two copies can be
  // seen apart: 27h 11h is still working while 02h 11h waits in storage.
  EXPECT_EQ(Bytes(both, both + 4), (Bytes{0x27, 0x11, 0x02, 0x11}));

  // The stored one into the volatile one: only what differs reaches the UART; line editing restarts the time-out.
  const uint32_t stored = g_memoryNvram.writes;
  // The remaining bits of the request are zero and are not used: the result is 02h 11h from
  // storage, not 00h 11h.
  EXPECT_EQ(Set(0, 29, {0x80, 0x11}), kCcOk);
  EXPECT_EQ(Get(0, 29).second, (Bytes{0x02, 0x11}));
  EXPECT_EQ(g_uart.calls, (std::vector<std::string>{"line-edit 0 0", "del-ctrl 0 0"}));
  // Volatile from the request.
  EXPECT_EQ(Set(0, 29, {0x06, 0x52}), kCcOk);
  EXPECT_EQ(Get(0, 29).second, (Bytes{0x06, 0x52}));
  EXPECT_EQ(g_memoryNvram.writes, stored);
}

TEST_F(SerialConfig, TerminalTcfgSettingChecksItsLengthAndReportsAFailedWrite) {
  const uint8_t good[2] = {0x40 | 0x25, 0x11};
  SerTcfgSetRequest request{.length = 1, .data = good};
  // The EEh values make sure that the handler fills in both fields itself, also when it refuses
  // the request.
  SerTcfgSetResponse response{.completionCode = 0xEE, .length = 0xEE};
  OnSerTASCSetCmdTCFG(Instance(0), &request, &response);
  EXPECT_EQ(response.completionCode, kCcReqDataLenInvalid);
  EXPECT_EQ(response.length, 0);
  request.length = 2;
  g_memoryNvram.failWrites = 1;
  OnSerTASCSetCmdTCFG(Instance(0), &request, &response);
  EXPECT_EQ(response.completionCode, kCcBusy);
  // The same request is sent again after the failed write and must reach storage this time. If the
  // refused value already counted as stored, the repeat could be skipped as unchanged and the
  // restart would bring back the old pair.
  OnSerTASCSetCmdTCFG(Instance(0), &request, &response);
  EXPECT_EQ(response.completionCode, kCcOk);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 29).second, (Bytes{0x25, 0x11}));
}

TEST_F(SerialConfig, RoutingParameterNeedsTheMuxCall) {
  // The driver's refusal turns into D5h, and the parameter keeps its old value: the setting is
  // taken over only once the mux call has succeeded.
  g_uart.param51Result = 1;
  EXPECT_EQ(Set(0, 51, {0x00, 0x03, 0x04}), 0xD5);
  EXPECT_EQ(Get(0, 51).second, (Bytes{0x00, 0x21, 0xC0}));
  g_uart.param51Result = 0;
  EXPECT_EQ(Set(0, 51, {0x00, 0x03, 0x04}), kCcOk);
  EXPECT_EQ(g_uart.calls.back(), "param51 0 52");  // 3 << 4 | 4
}

TEST_F(SerialConfig, TheLockoutPolicyIsPutInForceAndReadBack) {
  EXPECT_EQ(Set(0, 54, {0x01, 3, 0x06, 0x00, 0x02, 0x00}), kCcOk);
  EXPECT_EQ(G_sUserSERLockoutInfo.maxFailures, 3);
  // The two times arrive low byte first and are scaled differently: 06h 00h is 6 and gives a
  // window of 60, 02h 00h is 2 and gives a lock time of 2000.
  EXPECT_EQ(G_sUserSERLockoutInfo.window, 60u);
  EXPECT_EQ(G_sUserSERLockoutInfo.lockTime, 2000u);
  // Set through port 0 and read through port 1: both ports share one lockout policy.
  EXPECT_EQ(Get(1, 54).second, (Bytes{0x01, 3, 0x06, 0x00, 0x02, 0x00}));
}

TEST_F(SerialConfig, ALockoutPolicyTheKeysRefuseIsRefusedAndTheOneInForceStays) {
  ASSERT_EQ(Set(0, 54, {0x01, 3, 0x06, 0x00, 0x02, 0x00}), kCcOk);
  {
    // Holding the store's write lock makes the store refuse the new policy. The inner block ends
    // the lock's life, so the last request of the test can succeed.
    const ConfigStoreWriteLock lock;
    ASSERT_TRUE(lock);
    EXPECT_EQ(Set(0, 54, {0x00, 7, 0x01, 0x00, 0x09, 0x00}), kCcUnspecified);
  }
  EXPECT_EQ(G_sUserSERLockoutInfo.maxFailures, 3);
  EXPECT_EQ(G_sUserSERLockoutInfo.lockTime, 2000u);
  EXPECT_EQ(Get(1, 54).second, (Bytes{0x01, 3, 0x06, 0x00, 0x02, 0x00}));
  EXPECT_EQ(Set(0, 54, {0x00, 7, 0x01, 0x00, 0x09, 0x00}), kCcOk) << "the store takes it again";
}

TEST_F(SerialConfig, ADamagedPortGetsItsDefaultsAndTheOtherKeepsItsRecord) {
  EXPECT_EQ(Set(0, 4, {0x05}), kCcOk);
  EXPECT_EQ(Set(1, 4, {0x06}), kCcOk);
  // The value is put into the working copy directly, past the checks of Set, and then written, so
  // that the start finds a bad record in storage. Port 1 loses its 06h too, because its record is
  // replaced as a whole.
  GetSerNonVolatileConfigCache(1)->privilegeLimit = 5;
  ASSERT_EQ(PSMgrUpdate(G_u8PSSerCfgID, G_au8SerConfig, 0), kPSOk);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 4).second, Bytes{0x05});
  EXPECT_EQ(Get(1, 4).second, Bytes{0x02});
  EXPECT_EQ(GetSerNonVolatileConfigCache(1)->privilegeLimit, 4);
}

TEST_F(SerialConfig, ChannelAccessBytesAreStoredOnlyWhenTheyChange) {
  const uint32_t writes = g_memoryNvram.writes;
  // 38h is already stored, so success is reported without a write; 3Ah differs and is written.
  EXPECT_EQ(SerSetNonVolatileChannelAccessMode(Instance(1), 0x38), 0u);
  EXPECT_EQ(g_memoryNvram.writes, writes);
  EXPECT_EQ(SerSetNonVolatileChannelAccessMode(Instance(1), 0x3A), 0u);
  // A refused write is not held: the working copy, and the volatile limit taken from it, keep the stored 4.
  g_memoryNvram.failWrites = 1;
  EXPECT_EQ(SerSetNonVolatileChannelMaxPriv(Instance(1), 0x03), 1u);
  EXPECT_EQ(GetSerNonVolatileConfigCache(1)->privilegeLimit, 0x04);
  CopyNonVolatileToVolatile(Instance(1));
  EXPECT_EQ(Instance(1)->session.accessByte, 2);
  EXPECT_EQ(Instance(1)->session.volatilePrivilegeLimit, 4);
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(GetSerNonVolatileConfigCache(1)->channelAccess, 0x3A);
  EXPECT_EQ(GetSerNonVolatileConfigCache(1)->privilegeLimit, 0x04);
}

TEST_F(SerialConfig, ResetToDefaultRestoresEveryChannel) {
  EXPECT_EQ(Set(0, 4, {0x05}), kCcOk);
  EXPECT_EQ(Set(1, 7, {0x00, 0x0A}), kCcOk);
  EXPECT_EQ(Set(0, 3, {0x84}), kCcOk);
  g_uart.calls.clear();
  ResetSerChannelToDefault();
  EXPECT_EQ(Get(0, 4).second, Bytes{0x02});
  EXPECT_EQ(Get(1, 7).second, (Bytes{0x00, 0x07}));
  EXPECT_EQ(Get(0, 3).second, Bytes{0x81});
  EXPECT_EQ(GetSerChannelProtocolType(kSerialChannelId), 1) << "basic mode again";
  // The reset makes other calls as well, so the test looks for the two that matter and does not
  // fix their order.
  EXPECT_NE(std::find(g_uart.calls.begin(), g_uart.calls.end(), "baud 1 7"), g_uart.calls.end());
  EXPECT_NE(std::find(g_uart.calls.begin(), g_uart.calls.end(), "mode 0 1"), g_uart.calls.end());
  EXPECT_EQ(Instance(0)->session.accessByte, 0x38);
  EXPECT_EQ(Instance(0)->session.volatilePrivilegeLimit, 0x04);
  // The restart proves that the defaults reached storage and not only the working copy.
  ASSERT_NO_FATAL_FAILURE(Boot());
  EXPECT_EQ(Get(0, 4).second, Bytes{0x02});
}

}  // namespace
