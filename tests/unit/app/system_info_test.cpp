// System information parameters 0-4: the request rules of Set and Get, the blocks as they reach the
// persistent record and come back after a restart, and the set-in-progress state with the host's power.
#include "app/system_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "ipmistack/power.h"
#include "ipmistack/storage.h"
#include "support/memory_nvram.h"

namespace {

std::vector<uint8_t> Block(const std::string& text) {
  std::vector<uint8_t> block(kSysInfoBlockBytes, 0);
  std::copy(text.begin(), text.end(), block.begin());
  return block;
}

std::vector<uint8_t> SetRequest(uint8_t parameter, uint8_t setSelector, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> request = {parameter, setSelector};
  request.insert(request.end(), block.begin(), block.end());
  return request;
}

std::vector<uint8_t> GetBlockAnswer(uint8_t setSelector, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> answer = {0x11, setSelector};
  answer.insert(answer.end(), block.begin(), block.end());
  return answer;
}

Answer Get(uint8_t parameter, uint8_t setSelector, uint8_t control = 0, uint8_t blockSelector = 0) {
  return Call(CmdGetSysInfo, {control, parameter, setSelector, blockSelector});
}

class SystemInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    g_memoryNvram.failWrites = 0;
    g_memoryNvram.failReads = 0;
    ASSERT_EQ(ResetSysInfoToDefault(), 0);
    ASSERT_EQ(SetSetInProgress(kSetComplete), 0);
  }
};

TEST_F(SystemInfo, SetRefusesWhatTheParameterCannotTake) {
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
  };
  std::vector<uint8_t> seventeen = SetRequest(1, 0, Block("v1.0"));
  seventeen.pop_back();
  std::vector<uint8_t> seventeenName = SetRequest(2, 0, Block("host"));
  seventeenName.pop_back();
  std::vector<uint8_t> badEncoding = SetRequest(3, 0, Block("linux"));
  badEncoding[2] = 0x03;
  const Case cases[] = {
      {"parameter 5", SetRequest(5, 0, Block("")), 0x80},
      {"firmware version with 17 bytes", seventeen, kCcReqDataLenInvalid},
      {"system name with 17 bytes", seventeenName, kCcInvalidDataField},
      {"encoding 03h in block 0", badEncoding, kCcInvalidDataField},
      {"set selector 3", SetRequest(2, 3, Block("x")), kCcInvalidDataField},
      {"set in progress with 3 bytes", {0, 1, 0}, kCcInvalidDataField},
      {"set in progress reserved bit", {0, 0x04}, kCcInvalidDataField},
      {"set in progress value 2", {0, 2}, 0x80},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdSetSysInfo, c.request).code, c.code) << c.what;
  for (uint8_t parameter = 1; parameter <= 4; ++parameter) {
    EXPECT_EQ(Get(parameter, 0).data, GetBlockAnswer(0, Block(""))) << "nothing was stored in " << int{parameter};
  }
}

TEST_F(SystemInfo, BlocksAfterTheFirstTakeAnyFirstByte) {
  std::vector<uint8_t> block = Block("second part");
  block[0] = 0xC3;
  EXPECT_EQ(Call(CmdSetSysInfo, SetRequest(3, 1, block)).code, kCcOk);
  EXPECT_EQ(Get(3, 1).data, GetBlockAnswer(1, block));
}

TEST_F(SystemInfo, GetChecksItsSelectors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    uint8_t code;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"reserved bit in byte 0", {0x01, 1, 0, 0}, kCcInvalidDataField, {}},
      {"parameter 5", {0, 5, 0, 0}, 0x80, {}},
      {"set selector 3", {0, 2, 3, 0}, kCcInvalidDataField, {}},
      {"block selector 1", {0, 2, 0, 1}, kCcInvalidDataField, {}},
      {"revision only", {0x80, 1, 0, 0}, kCcOk, {0x11}},
      {"revision only still checks selectors", {0x80, 1, 3, 0}, kCcInvalidDataField, {}},
      {"set in progress", {0, 0, 0, 0}, kCcOk, {0x11, 0}},
      {"set in progress revision only", {0x80, 0, 0, 0}, kCcOk, {0x11}},
      {"set in progress with a set selector", {0, 0, 1, 0}, kCcInvalidDataField, {}},
  };
  for (const Case& c : cases) {
    const Answer answer = Call(CmdGetSysInfo, c.request);
    EXPECT_EQ(answer.code, c.code) << c.what;
    EXPECT_EQ(answer.data, c.data) << c.what;
  }
}

TEST_F(SystemInfo, StoredParametersSurviveARestartAndTheOSNameDoesNot) {
  const std::vector<std::vector<uint8_t>> firmware = {Block({0x00, '1', '.', '2'}), Block(".3-rc"), Block("")};
  for (uint8_t set = 0; set < 3; ++set) {
    ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(1, set, firmware[set])).code, kCcOk);
  }
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(2, 0, Block({0x01, 'b', 'm', 'c'}))).code, kCcOk);
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(4, 0, Block({0x00, 'o', 's'}))).code, kCcOk);
  EXPECT_EQ(Get(4, 0).data, GetBlockAnswer(0, Block({0x00, 'o', 's'})));

  RestartSysInfo();
  for (uint8_t set = 0; set < 3; ++set) EXPECT_EQ(Get(1, set).data, GetBlockAnswer(set, firmware[set]));
  EXPECT_EQ(Get(2, 0).data, GetBlockAnswer(0, Block({0x01, 'b', 'm', 'c'})));
  EXPECT_EQ(Get(4, 0).data, GetBlockAnswer(0, Block(""))) << "the OS name is kept in memory only";
}

TEST_F(SystemInfo, ABlockSetAloneOnAFreshRecordSurvivesARestart) {
  // Parameter 3 as a record that was never written holds it: every byte zero.
  std::fill_n(g_memoryNvram.bytes.begin() + SysInfoRecordOffset() + 102, 51, 0);
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(3, 0, Block({0x00, 'o', 's'}))).code, kCcOk);
  RestartSysInfo();
  EXPECT_EQ(Get(3, 0).data, GetBlockAnswer(0, Block({0x00, 'o', 's'})));
  EXPECT_EQ(Get(3, 1).data, GetBlockAnswer(1, Block("")));
}

TEST_F(SystemInfo, ADamagedBlockEmptiesOnlyItsParameter) {
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(1, 0, Block({0x00, 'f', 'w'}))).code, kCcOk);
  for (uint8_t set = 0; set < 3; ++set) {
    ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(2, set, Block({0x00, 'n', static_cast<char>('0' + set)}))).code, kCcOk);
  }
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(3, 0, Block({0x00, 'o', 's'}))).code, kCcOk);

  // Parameter 2, block 1: offset 51 + 17, its checksum the block's 17th byte.
  g_memoryNvram.bytes[SysInfoRecordOffset() + 51 + 17 + 16] ^= 0xFF;
  RestartSysInfo();
  for (uint8_t set = 0; set < 3; ++set) EXPECT_EQ(Get(2, set).data, GetBlockAnswer(set, Block(""))) << int{set};
  EXPECT_EQ(Get(1, 0).data, GetBlockAnswer(0, Block({0x00, 'f', 'w'})));
  EXPECT_EQ(Get(3, 0).data, GetBlockAnswer(0, Block({0x00, 'o', 's'})));
}

TEST_F(SystemInfo, AWriteIsTriedThreeTimesAndMemoryFollowsOnlyASuccess) {
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(2, 0, Block({0x00, 'o', 'l', 'd'}))).code, kCcOk);
  g_memoryNvram.failWrites = 3;
  EXPECT_EQ(Call(CmdSetSysInfo, SetRequest(2, 0, Block({0x00, 'n', 'e', 'w'}))).code, kCcInvalidDataField);
  EXPECT_EQ(Get(2, 0).data, GetBlockAnswer(0, Block({0x00, 'o', 'l', 'd'})));
  g_memoryNvram.failWrites = 2;
  EXPECT_EQ(Call(CmdSetSysInfo, SetRequest(2, 0, Block({0x00, 'n', 'e', 'w'}))).code, kCcOk);
  EXPECT_EQ(Get(2, 0).data, GetBlockAnswer(0, Block({0x00, 'n', 'e', 'w'})));
  RestartSysInfo();
  EXPECT_EQ(Get(2, 0).data, GetBlockAnswer(0, Block({0x00, 'n', 'e', 'w'})));
}

TEST_F(SystemInfo, ResetEmptiesTheRecordToo) {
  ASSERT_EQ(Call(CmdSetSysInfo, SetRequest(3, 2, Block("tail"))).code, kCcOk);
  ASSERT_EQ(ResetSysInfoToDefault(), 0);
  EXPECT_EQ(Get(3, 2).data, GetBlockAnswer(2, Block("")));
  RestartSysInfo();
  EXPECT_EQ(Get(3, 2).data, GetBlockAnswer(2, Block(""))) << "the emptied blocks carry a good checksum";
}

TEST_F(SystemInfo, SetInProgressEndsWithAHostResetOrPowerOff) {
  EXPECT_EQ(Call(CmdSetSysInfo, {0, 1}).code, kCcOk);
  EXPECT_EQ(Call(CmdSetSysInfo, {0, 1}).code, 0x81);
  EXPECT_EQ(Get(0, 0).data, (std::vector<uint8_t>{0x11, 1}));
  struct Case {
    uint8_t code;
    uint8_t after;
  };
  const Case cases[] = {{kPowerStateChangeOn, 1},
                        {kPowerStateChangeCycleDone, 1},
                        {kPowerStateChangeResetDone, 0},
                        {kPowerStateChangeOff, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetSetInProgress(kSetComplete), 0);
    ASSERT_EQ(SetSetInProgress(kSetInProgress), 0);
    SysInfoOnPowerStateChange(c.code);
    EXPECT_EQ(Get(0, 0).data, (std::vector<uint8_t>{0x11, c.after})) << int{c.code};
  }
}

}  // namespace
