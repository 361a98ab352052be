// The initialization agent over the board's shipped repository and over damaged or unusual ones: what it
// registers with the sensor manager, what it reports, and what a second run leaves behind.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/services.h"
#include "ipmistack/sdr.h"
#include "platform/sensor_manager.h"
#include "sdr/sdr.h"
#include "sdr/sdr_lists.h"
#include "sdr_fixture.h"
#include "services/sdr_store.h"
#include "support/recording_send.h"
#include "support/wait_until.h"

namespace {

constexpr uint32_t kRunDone = 0;
constexpr uint32_t kRunNoRecords = 1;
constexpr uint32_t kRunBadFile = 3;

std::string SenString(uint8_t number) {
  uint8_t text[kSenStringBytes] = {};
  if (GetSenString(number, 0, text) != 0) return "<none>";
  return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), sizeof text));
}

uint32_t DeviceSelfTestWord() {
  uint32_t words[kSelfTestWordsPerKind] = {};
  GetSelfTestError(kSelfTestKindDevice, words);
  return words[0];
}

using AgentTest = SdrTest;

TEST_F(AgentTest, ShippedRepositoryRegistersEveryBoardSensor) {
  // A device that never held a repository gets the board's.
  EXPECT_EQ(RunAgent(), kRunDone);
  const std::vector<BoardSDRRecord> shipped = BoardShippedSDRs();
  EXPECT_EQ(GetInitAgentStatus(), 1);
  EXPECT_EQ(G_sSDRCtrlInfo.u16RecordCount.load(), shipped.size());
  EXPECT_EQ(G_sSDRCtrlInfo.u16SDRAreaSize.load(), kSdrDeviceBytes);
  EXPECT_EQ(G_sSDRCtrlInfo.u16FreeSpace.load(), kSdrDeviceBytes - BoardSDRFileImage(shipped).size());
  EXPECT_EQ(G_sSDRCtrlInfo.u8DeviceSupport.load(), 0x9F);
  EXPECT_EQ(G_sSDRCtrlInfo.u8SensorFlags.load(), 0x03) << "watchdog and power-unit sensors found";
  EXPECT_EQ(DeviceSelfTestWord() & 0x0300, 0u);

  struct Expected {
    uint8_t number;
    uint8_t sensorType;
    uint8_t readingType;
    const char* name;
  };
  constexpr Expected kSensors[] = {
      {0x01, 0x01, 0x01, "Inlet Temp"}, {0x02, 0x02, 0x01, "12V"},          {0x03, 0x04, 0x01, "Fan 1"},
      {0x04, 0x23, 0x6F, "Watchdog"},   {0x05, 0x09, 0x6F, "Power Unit"},   {0x06, 0x10, 0x6F, "Event Log"},
      {0x07, 0x06, 0x6F, "Security"},   {0x08, 0x12, 0x6F, "System Event"},
  };
  for (const Expected& e : kSensors) {
    SCOPED_TRACE(e.name);
    const uint16_t slot = SenMgrSensorNumToSlotIndex(e.number, 0);
    ASSERT_NE(slot, kSenMgrNoSlot);
    EXPECT_EQ(G_asSensors[slot].u8SensorType, e.sensorType);
    EXPECT_EQ(G_asSensors[slot].u8EventReadingType, e.readingType);
    EXPECT_EQ(G_asSensors[slot].u16Flags & kSlotFlagNotInHostTable, 0) << "the host sensor table knows it";
    EXPECT_EQ(SenString(e.number), e.name);
    EXPECT_EQ(SDRIsSensorSettable(e.number, 0), e.readingType == 0x01) << "only the analog sensors are settable";
  }
  EXPECT_EQ(G_sSenMgrProperties.u16NumOfSensors, 8);
  EXPECT_EQ(G_sSenMgrProperties.u16NumOfTBSensors, 3);
  // The inlet temperature's thresholds come from its record: upper non-recoverable, critical, non-critical.
  const ThresholdSensorExtraInfo& inlet = G_asTBExtraInfo[0];
  EXPECT_EQ(inlet.u8SensorNum, 0x01);
  EXPECT_EQ(inlet.u8UpperNonRecoverable, 50);
  EXPECT_EQ(inlet.u8UpperCritical, 45);
  EXPECT_EQ(inlet.u8UpperNonCritical, 40);
  EXPECT_EQ(inlet.u8AnalogDataFormat, 0);
  // Linear full records have no reading factors to give; a sensor the manager lacks is another answer.
  SenReadingFactors factors{};
  EXPECT_EQ(GetSenReadingFactors(0x01, 0, &factors), 1u);
  EXPECT_EQ(GetSenReadingFactors(0x50, 0, &factors), 2u);
}

TEST_F(AgentTest, BadCRCEndsTheWalkAfterTheGoodRecords) {
  std::vector<uint8_t> image = BoardSDRFileImage(BoardShippedSDRs());
  const size_t first = image[8 + 4] + 7u;
  const size_t second = image[8 + first + 4] + 7u;
  image[8 + first + second + 10] ^= 0x01;  // a body byte of the third record
  InstallBytes(image);
  EXPECT_EQ(RunAgent(), kRunBadFile);
  EXPECT_EQ(G_sSDRCtrlInfo.u16RecordCount.load(), 2);
  EXPECT_NE(SenMgrSensorNumToSlotIndex(0x01, 0), kSenMgrNoSlot);
  EXPECT_EQ(SenMgrSensorNumToSlotIndex(0x02, 0), kSenMgrNoSlot);
  EXPECT_EQ(GetInitAgentStatus(), 1) << "a failed run still finishes";
}

TEST_F(AgentTest, EmptyRepositoryReportsSelfTestAndCode1) {
  // A run over the shipped records first: the empty run after it must not keep their count.
  ASSERT_EQ(RunAgent(), kRunDone);
  ASSERT_NE(G_sSDRCtrlInfo.u16RecordCount.load(), 0);
  InstallRecords({});
  EXPECT_EQ(RunAgent(), kRunNoRecords);
  EXPECT_EQ(G_sSDRCtrlInfo.u16RecordCount.load(), 0);
  std::vector<uint8_t> map(64, 0xEE);
  uint32_t length = 0;
  ASSERT_EQ(GetSDRInfoViaYVO(&length, static_cast<uint32_t>(map.size()), nullptr, map.data()), 0u);
  EXPECT_EQ(map[0], 0) << "other processes are told of no records";
  uint8_t code = 0, detail = 0;
  GetStdSelfTestError(&code, &detail);
  EXPECT_EQ(code, kSelfTestCorruptedDevice);
  EXPECT_NE(detail & 0x08, 0);
}

TEST_F(AgentTest, WithoutWatchdogOrPowerUnitRecordsTheSelfTestSaysSo) {
  InstallRecords({LocatorRecord(1), CompactRecord(2, 0x20, 0x06, 0x10, 1, "Event Log")});
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(G_sSDRCtrlInfo.u8SensorFlags.load(), 0);
  EXPECT_EQ(DeviceSelfTestWord() & 0x0300, 0x0300u);
}

TEST_F(AgentTest, SharedCompactCopiesHaveNoRecordOfTheirOwn) {
  // Sensor 6's record covers 6 and 7; 7 is a slot but no record describes it by number.
  InstallRecords({LocatorRecord(1), CompactRecord(2, 0x20, 0x06, 0x10, 2, "Shared")});
  EXPECT_EQ(RunAgent(), kRunDone);
  ASSERT_NE(SenMgrSensorNumToSlotIndex(0x07, 0), kSenMgrNoSlot);
  EXPECT_EQ(SenString(0x06), "Shared");
  uint8_t text[kSenStringBytes] = {};
  EXPECT_EQ(GetSenString(0x07, 0, text), 0xFFu) << "another sensor's record is no answer";
}

TEST_F(AgentTest, ASecondRunForgetsRecordsThatAreGone) {
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(SenString(0x06), "Event Log");
  // Only the locator and the security sensor stay; sensor 6's row of the lists must not survive.
  InstallRecords({LocatorRecord(1), CompactRecord(2, 0x20, 0x07, 0x06, 1, "Security")});
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(G_sSDRCtrlInfo.u16RecordCount.load(), 2);
  EXPECT_EQ(SenMgrSensorNumToSlotIndex(0x06, 0), kSenMgrNoSlot);
  EXPECT_EQ(SenString(0x07), "Security");
  EXPECT_EQ(SearchSDRMappingTable(2, kSDRMapRecordIDToIndex), 2);
  EXPECT_EQ(SearchSDRMappingTable(3, kSDRMapRecordIDToIndex), 0xFFFF);
}

// The requests a run sent to other controllers: {responder, command, data}.
std::vector<std::vector<uint8_t>> SentToControllers() {
  const std::lock_guard lock(g_sendLog.lock);
  std::vector<std::vector<uint8_t>> sent;
  for (const SentMessage& m : g_sendLog.sent) {
    std::vector<uint8_t> request = {m.msg.RsA, m.msg.CmdId};
    request.insert(request.end(), m.msg.CmdData, m.msg.CmdData + m.msg.CmdDataLen);
    sent.push_back(request);
  }
  g_sendLog.sent.clear();
  return sent;
}

TEST_F(AgentTest, SensorsOfOtherControllersAreSetUpOverIPMBOncePerRun) {
  InstallRecords({LocatorRecord(1), CompactRecord(2, 0x2C, 0x06, 0x10, 1, "Remote")});
  SentToControllers();
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(SenMgrSensorNumToSlotIndex(0x06, 0), kSenMgrNoSlot);
  const std::vector<std::vector<uint8_t>> setUp = {
      {0x2C, 0x28, 0x06, 0x00},        // events off while the walk runs
      {0x2C, 0x2E, 0x06, 0x10, 0x6F},  // the record asks for its sensor type
      {0x2C, 0x28, 0x06, 0x80},        // events on again at the end
  };
  EXPECT_EQ(SentToControllers(), setUp);
  // A second run knows the sensor once, not once per run.
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(SentToControllers(), setUp);
}

TEST_F(AgentTest, RemoteSensorsBeyondTheListsRoomAreSetUpButNotEnabledAgain) {
  // The fixture's host gives room for 100 PM records, 400 bytes: more than the byte-wide index counts. A
  // smaller room is the same list with fewer records counted (never more than were allocated).
  struct Case {
    uint16_t pmRecords;
    uint32_t pairsKept;
  };
  uint16_t allocatedPM = 0;
  {
    const std::lock_guard lock(SDRListsLock());
    allocatedPM = G_u16NumOfPMSdrRecs;
  }
  ASSERT_EQ(allocatedPM, 100);
  const Case cases[] = {{allocatedPM, 127}, {25, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pmRecords);
    {
      const std::lock_guard lock(SDRListsLock());
      G_u16NumOfPMSdrRecs = c.pmRecords;
    }
    const uint8_t sensors = static_cast<uint8_t>(c.pairsKept + 3);
    std::vector<BoardSDRRecord> records = {LocatorRecord(1)};
    for (uint8_t k = 0; k < sensors; ++k) records.push_back(CompactRecord(2 + k, 0x2C, 0x10 + k, 0x10, 1, "Remote"));
    InstallRecords(records);
    SentToControllers();
    EXPECT_EQ(RunAgent(), kRunDone);
    std::vector<uint8_t> disabled, enabledAgain;
    for (const std::vector<uint8_t>& sent : SentToControllers()) {
      if (sent[1] == 0x28 && sent[3] == 0x00) disabled.push_back(sent[2]);
      if (sent[1] == 0x28 && sent[3] == 0x80) enabledAgain.push_back(sent[2]);
    }
    EXPECT_EQ(disabled.size(), sensors) << "every remote sensor is set up";
    EXPECT_EQ(enabledAgain.size(), c.pairsKept);
    for (uint32_t k = 0; k < enabledAgain.size() && k < c.pairsKept; ++k) EXPECT_EQ(enabledAgain[k], 0x10 + k);
  }
  const std::lock_guard lock(SDRListsLock());
  G_u16NumOfPMSdrRecs = allocatedPM;
}

TEST_F(AgentTest, RecordHookSeesEveryGoodRecordWhenItAsksForThem) {
  static uint32_t records = 0;
  static uint32_t lastCode = 0xFF;
  records = 0;
  InitAgentRegisterCallbackFunction([](uint32_t phase, uintptr_t argument, uint32_t* out) {
    if (phase == kInitAgentPhaseFileHeader && reinterpret_cast<const uint8_t*>(argument)[0] == 0x02) *out = 1;
    if (phase == kInitAgentPhaseRecord) {
      const auto* d = reinterpret_cast<const InitAgentRecordDescriptor*>(argument);
      if (d->pRecord[3] == d->u32RecordType && d->u32RecordLength == d->pRecord[4] + 7u) ++records;
    }
    if (phase == kInitAgentPhaseAfter) lastCode = *reinterpret_cast<const uint32_t*>(argument);
  });
  InitAgent();
  EXPECT_EQ(lastCode, kRunDone);
  EXPECT_EQ(records, BoardShippedSDRs().size());
}

}  // namespace

namespace {

TEST_F(AgentTest, LongestBodyIsParsedAndGetSDRAnswersWithinItsBuffer) {
  // 64 body bytes: 69 with the header and 71 with the CRC, more than Get SDR's 64-byte read.
  BoardSDRRecord longest = CompactRecord(2, 0x20, 0x06, 0x10, 1, "Long");
  longest.resize(5 + 64, 0x5A);
  longest[4] = 64;
  InstallRecords({LocatorRecord(1), longest});
  EXPECT_EQ(RunAgent(), kRunDone);
  EXPECT_EQ(G_sSDRCtrlInfo.u16RecordCount.load(), 2);
  EXPECT_EQ(SenString(0x06).substr(0, 4), "Long");

  const Answer whole = Call(CmdGetSDR, {0, 0, 2, 0, 0, 0xFF});
  ASSERT_EQ(whole.cc, kCcOk);
  EXPECT_EQ(whole.data.size(), 2u + 64u);
  EXPECT_TRUE(std::equal(whole.data.begin() + 2, whole.data.end(), longest.begin()));
}

}  // namespace

namespace {

TEST_F(AgentTest, LookupsDuringARerunSeeTheOldOrTheNewTablesNeverAMix) {
  ASSERT_EQ(RunAgent(), kRunDone);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::thread reader([&] {
    while (!done.load()) {
      uint8_t text[kSenStringBytes] = {};
      const uint32_t result = GetSenString(0x01, 0, text);
      // While the agent rebuilds, the sensor may be missing (2); when found it is the inlet sensor.
      if (result == 0 && std::memcmp(text, "Inlet Temp", 10) != 0) ++wrong;
      if (result != 0 && result != 2) ++wrong;
      SDRIsSensorSettable(0x01, 0);
      ++answered;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return answered.load() > 0; }));
  for (int run = 0; run < 20; ++run) InitAgent();
  done.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
