// The SDR fixture: an SDR device in memory, the OS layer, the scanner's event group and the lists' room brought up
// once, the repository commands started for every test, and the agent's completion code taken from its hook.
#include "sdr_fixture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "hal/default_table.h"
#include "ipmistack/channel.h"
#include "ipmistack/dispatch.h"
#include "ipmistack/hal.h"
#include "ipmistack/sdr.h"
#include "sdr/sdr.h"
#include "services/sdr_store.h"
#include "services/sensor_manager.h"
#include "support/os_layer.h"
#include "support/request_message.h"

namespace {

std::vector<uint8_t> g_device(kSdrDeviceBytes, 0);
uint32_t g_lastCode = 0xFFFFFFFF;

uint32_t DevInit(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t, uint8_t*) { return 0; }
uint32_t DevWrite(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, const uint8_t* data) {
  std::memcpy(g_device.data() + offset, data, length);
  return 0;
}
uint32_t DevRead(uint16_t, uint16_t, uint32_t, uint16_t offset, uint16_t length, uint32_t, uint8_t* data) {
  std::memcpy(data, g_device.data() + offset, length);
  return 0;
}
uint32_t DevInfo(uint16_t, uint16_t, uint32_t, uint32_t, uint8_t* info) {
  *info = 0;  // byte access, no update modes
  return 0;
}
uint32_t DevErase(uint16_t, uint16_t, uint32_t, uint16_t, uint16_t, uint32_t) { return 0; }
const NVRAMDeviceIOAPI kSdrDevice = {DevInit, DevWrite, DevRead, DevInfo, DevErase};
constexpr uint16_t kUnits256 = 0x0200;

void RecordPhase(uint32_t phase, uintptr_t argument, uint32_t*) {
  if (phase == kInitAgentPhaseAfter) g_lastCode = *reinterpret_cast<const uint32_t*>(argument);
}

// The lists' room as a host gives it in its default-value table: room for more remote sensors (100 records,
// 400 bytes) than the byte that counts the list's bytes can reach, and 530 records in all, as without a table.
constexpr uint16_t kPMRecords = 100;
constexpr uint16_t kTotalKeyRecords = 425;  // + 5 controller locators + 100 PM records = 530
std::vector<uint8_t> RoomDefaultTable() {
  constexpr size_t kTOCBytes = sizeof(DefaultTableTOC);
  constexpr uint8_t kTwoByteSubTable = 1;
  const uint8_t entries[][kDefaultTableKeyBytes + 2] = {
      {0, 7, 11, kPMRecords & 0xFF, kPMRecords >> 8},
      {0, 7, 13, kTotalKeyRecords & 0xFF, kTotalKeyRecords >> 8},
  };
  const uint8_t entryBytes = G_su8DefaultTableEntrySize[kTwoByteSubTable];
  std::vector<uint8_t> table(kTOCBytes + std::size(entries) * entryBytes, 0);
  table[0] = 2;  // version 2: eight sub-tables
  table[1] = 1;  // offsets relative to the table's start
  for (size_t k = 0; k < kDefaultSubTablesV2; ++k) table[4 + 8 * k] = kTOCBytes;  // all empty but one
  table[8 + 8 * kTwoByteSubTable] = static_cast<uint8_t>(std::size(entries));
  for (size_t i = 0; i < std::size(entries); ++i) {
    std::copy(std::begin(entries[i]), std::end(entries[i]), table.begin() + kTOCBytes + i * entryBytes);
  }
  return table;
}

void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartOsLayerWithTicks();
    static const std::vector<uint8_t> defaults = RoomDefaultTable();
    G_DefaultTableTOCPtr = defaults.data();
    DefaultTableInit();
    BoardSensorScanEventInit();
    // The agent's requests to other controllers leave through the program's channel table, tracked.
    ChannelAccessControlInit();
    CreateMsgTrackTable();
    CalcInitAgentMemSize(17);
  });
}

// A device table whose only device is the SDR device: one NVRAM row of type 1.
const DeviceTableEntry kRows[] = {{0xFF, kUnits256, 0, {.nvram = &kSdrDevice}}};
constexpr DeviceTableHeader SdrOnlyHeader() {
  DeviceTableHeader header{};
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType1)] = 1;
  header[static_cast<uint16_t>(DeviceClass::kNVRAMType1) + 1] = 0;
  return header;
}
constexpr DeviceTableHeader kHeader = SdrOnlyHeader();

}  // namespace

void SdrTest::SetUp() {
  StartOnce();
  savedHeader_ = G_sIOTableHeaderVer3Ptr;
  savedRows_ = G_sIOTablePtr;
  G_sIOTableHeaderVer3Ptr = kHeader.data();
  G_sIOTablePtr = kRows;
  std::fill(g_device.begin(), g_device.end(), 0);
  BoardSDRStoreReload();
  ASSERT_EQ(SDRCMDSInit(), 0);
  ASSERT_EQ(InitAgentInit(), 0);
  InitAgentRegisterCallbackFunction(RecordPhase);
}

void SdrTest::TearDown() {
  InitAgentRegisterCallbackFunction(nullptr);
  G_sIOTableHeaderVer3Ptr = savedHeader_;
  G_sIOTablePtr = savedRows_;
  BoardSDRStoreReload();
}

void SdrTest::InstallBytes(const std::vector<uint8_t>& bytes) {
  std::fill(g_device.begin(), g_device.end(), 0);
  std::copy(bytes.begin(), bytes.end(), g_device.begin());
  BoardSDRStoreReload();
}

void SdrTest::InstallRecords(const std::vector<BoardSDRRecord>& records) { InstallBytes(BoardSDRFileImage(records)); }

std::vector<uint8_t> SdrTest::DeviceBytes(size_t count) const {
  return {g_device.begin(), g_device.begin() + static_cast<std::ptrdiff_t>(count)};
}

uint32_t SdrTest::RunAgent() {
  g_lastCode = 0xFFFFFFFF;
  InitAgent();
  return g_lastCode;
}

Answer SdrTest::Call(CmdHandler handler, std::initializer_list<uint8_t> data, uint8_t handle, uint8_t requester) {
  IPMIMsg request = RequestFrom(handle, kPrivAdministrator, 0x0A, 0, data);
  request.RqA = requester;
  uint8_t length = 0;
  uint8_t response[kIpmiMsgDataBytes] = {};
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}

uint16_t SdrTest::Reserve(uint8_t handle, uint8_t requester) {
  const Answer answer = Call(CmdResvSDRRepo, {}, handle, requester);
  EXPECT_EQ(answer.cc, kCcOk);
  return answer.data.size() == 2 ? static_cast<uint16_t>(answer.data[0] | answer.data[1] << 8) : 0;
}

// clang-format off
BoardSDRRecord LocatorRecord(uint16_t id) {
  return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x51, 0x12, 11,  // header, 11 body bytes
          0x20, 0, 0, 0x9F, 0, 0, 0, 0x06, 0x01, 0, 0xC0};                          // address 20h, empty ID
}
// clang-format on

BoardSDRRecord CompactRecord(uint16_t id, uint8_t owner, uint8_t number, uint8_t sensorType, uint8_t shareCount,
                             const char* name) {
  // clang-format off
  BoardSDRRecord r = {
      static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x51, 0x02, 0,  // header; length set below
      owner, 0, number, 0x06, 0x01,                                            // owner, LUN 0, number, entity
      0x67, 0x41, sensorType, 0x6F,                                            // init, capabilities, types
      0x3F, 0, 0, 0, 0x3F, 0,                                                  // masks
      0xC0, 0, 0, shareCount, 0,                                               // units, sharing
      0, 0, 0, 0, 0, 0};                                                       // hysteresis, reserved, OEM
  // clang-format on
  const size_t length = std::strlen(name);
  r.push_back(static_cast<uint8_t>(0xC0 | length));
  r.insert(r.end(), name, name + length);
  r[4] = static_cast<uint8_t>(r.size() - 5);
  return r;
}
