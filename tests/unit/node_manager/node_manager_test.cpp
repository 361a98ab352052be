// The node manager proxy: the Management Engine's address from the SDR area, and the OEM commands that
// switch pass-through and the native interface or fetch a reading through the host's hook.
#include "oem/node_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/power_limit.h"
#include "sdr/sdr.h"
#include "support/memory_nvram.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "support/test_device_table.h"

namespace {

struct Answer {
  uint8_t code;
  std::vector<uint8_t> data;
};
Answer Call(CmdHandler handler, uint8_t netFn, std::initializer_list<uint8_t> data) {
  IPMIMsg request = RequestMessage(netFn, 0, data);
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t length = 0xEE;
  const uint8_t code = handler(&request, &length, response);
  return {code, {response, response + length}};
}

// A record as the SDR area keeps it: header, body, and two check bytes after the body.
// Built byte by byte: GCC's -O2 bounds check misreads a vector grown by insert.
std::vector<uint8_t> Record(uint8_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> r;
  r.reserve(body.size() + 7);
  for (const uint8_t b : {uint8_t{0x01}, uint8_t{0x00}, uint8_t{0x51}, type, static_cast<uint8_t>(body.size())}) {
    r.push_back(b);
  }
  for (const uint8_t b : body) r.push_back(b);
  r.push_back(0xAB);
  r.push_back(0xCD);
  return r;
}

uint32_t g_hookOperation = 0;
uint32_t ReadingHook(uint32_t operation, const void* in, void* out, uint32_t /*type*/) {
  g_hookOperation = operation;
  auto* bytes = static_cast<uint8_t*>(out);
  const auto* input = static_cast<const uint8_t*>(in);
  // Echo the domain in the value of a type-2 reading; a fixed value otherwise.
  if (operation == 3) {
    bytes[2] = input[0];
    bytes[3] = input[1];
  } else {
    bytes[operation == 2 ? 0 : 2] = 0x34;
    bytes[operation == 2 ? 1 : 3] = 0x12;
  }
  return 0;
}

class NodeManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartOsLayerWithTicks(); }
  void SetUp() override {
    NMPTSetEnableImp(1);
    NMNISetEnableImp(0);
  }
  // An SDR area of the given size whose records follow its header.
  static void FillArea(size_t bytes, const std::vector<std::vector<uint8_t>>& records) {
    g_memoryNvram = MemoryNvram{};
    g_memoryNvram.bytes.assign(bytes, 0);
    size_t offset = GetSDRAreaHeaderSize();
    for (const auto& r : records) {
      std::copy(r.begin(), r.end(), g_memoryNvram.bytes.begin() + static_cast<long>(offset));
      offset += r.size();
    }
  }
};

TEST_F(NodeManagerTest, TheMEAddressComesFromTheNodeManagerRecord) {
  const TestDeviceTable table({{DeviceClass::kNVRAMType1, {MemoryNvramRow(16)}}});
  const std::vector<uint8_t> nodeManager = {0x57, 0x01, 0x00, 0x0D, 0x00, 0x2C, 0x00, 0x00};
  FillArea(16 * kNvramUnitBytes, {Record(0x01, std::vector<uint8_t>(43, 0x11)), Record(0xC0, nodeManager)});
  EXPECT_EQ(NMPTGetMESlaveAddress(), 0x2C);

  // Another maker's OEM record is passed over; without a node manager record the walk runs to the end.
  std::vector<uint8_t> other = nodeManager;
  other[0] = 0x58;
  FillArea(16 * kNvramUnitBytes, {Record(0xC0, other)});
  EXPECT_EQ(NMPTGetMESlaveAddress(), 1);
}

TEST_F(NodeManagerTest, TheLargestAreaIsWalkedToItsEndAndTheRecordFoundThere) {
  // 255 units of 256 bytes, the most a device row can describe: the walk reaches past 60 KB without a stop.
  constexpr uint16_t kUnits = 255;
  constexpr uint16_t kLargeUnits = 0x0200;
  constexpr size_t kBytes = size_t{kUnits} * 256;
  const DeviceTableEntry row = {kUnits, kLargeUnits, 0, {.nvram = &kMemoryNvramIO}};
  const TestDeviceTable table({{DeviceClass::kNVRAMType1, {row}}});
  FillArea(kBytes, {});
  EXPECT_EQ(NMPTGetMESlaveAddress(), 1);

  // A node manager record behind 240 records of 255 body bytes, beyond 61 KB.
  std::vector<std::vector<uint8_t>> records(240, Record(0x01, std::vector<uint8_t>(255, 0x22)));
  records.push_back(Record(0xC0, {0x57, 0x01, 0x00, 0x0D, 0x00, 0x2E, 0x00, 0x00}));
  FillArea(kBytes, records);
  EXPECT_EQ(NMPTGetMESlaveAddress(), 0x2E);
}

TEST_F(NodeManagerTest, PowerStateReportsSwitchPassThrough) {
  EXPECT_EQ(Call(CmdOEMMEPowerStateChange, 0x30, {0x02}).code, kCcOk);
  EXPECT_EQ(NMPTCheckEnable(), 0u);
  EXPECT_EQ(Call(CmdOEMMEPowerStateChange, 0x30, {0x01}).code, kCcInvalidDataField);
  EXPECT_EQ(NMPTCheckEnable(), 0u);
  NMPTRegisterHookFunction(kNMPTHookPassThrough, ReadingHook);
  EXPECT_EQ(Call(CmdOEMGetReading, 0x30, {0x00, 0, 0, 0}).code, kCcNotSupportedInPresentState);
  EXPECT_EQ(Call(CmdOEMMEPowerStateChange, 0x30, {0x00}).code, kCcOk);
  EXPECT_EQ(NMPTCheckEnable(), 1u);
}

TEST_F(NodeManagerTest, GetReadingCallsTheHookByType) {
  NMPTRegisterHookFunction(kNMPTHookPassThrough, ReadingHook);
  struct Case {
    std::initializer_list<uint8_t> request;
    uint8_t code;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {{0x00, 0, 0, 0}, kCcOk, {0x00, 0, 0x34, 0x12}},    {{0x10, 0, 0, 0}, kCcOk, {0x10, 0, 0x34, 0x12}},
      {{0x25, 0x66, 0, 0}, kCcOk, {0x25, 0, 0x05, 0x66}}, {{0x30, 0, 0, 0}, kCcInvalidDataField, {}},
      {{0x00, 0, 1, 0}, kCcInvalidDataField, {}},
  };
  for (const Case& c : cases) {
    const Answer a = Call(CmdOEMGetReading, 0x30, c.request);
    EXPECT_EQ(a.code, c.code) << "selector " << int(*c.request.begin());
    EXPECT_EQ(a.data, c.data) << "selector " << int(*c.request.begin());
  }
  NMPTRegisterHookFunction(kNMPTHookPassThrough, nullptr);
  EXPECT_EQ(Call(CmdOEMGetReading, 0x30, {0x00, 0, 0, 0}).code, kCcNotSupportedInPresentState);
}

TEST_F(NodeManagerTest, NativeInterfaceSwitchReadsAndSets) {
  EXPECT_EQ(Call(CmdOEMNativeNMInterfaceSwitch, 0x3A, {}).data, std::vector<uint8_t>{0x00});
  EXPECT_EQ(Call(CmdOEMNativeNMInterfaceSwitch, 0x3A, {0x01}).code, kCcOk);
  EXPECT_EQ(NMNICheckEnable(), 1u);
  EXPECT_EQ(Call(CmdOEMNativeNMInterfaceSwitch, 0x3A, {}).data, std::vector<uint8_t>{0x01});
  EXPECT_EQ(Call(CmdOEMNativeNMInterfaceSwitch, 0x3A, {0x02}).code, kCcInvalidDataField);
  EXPECT_EQ(Call(CmdOEMNativeNMInterfaceSwitch, 0x3A, {0x00, 0x00}).code, kCcInvalidCommand);
  EXPECT_EQ(NMNICheckEnable(), 1u);
}

}  // namespace
