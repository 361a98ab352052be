// The DCMI test program's start: the pieces DCMI reads and calls, brought up once, and DCMI itself in mode 2.
#include "dcmi_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "dcmi/dcmi.h"
#include "ipmistack/channel.h"
#include "ipmistack/dcmi.h"
#include "ipmistack/event.h"
#include "ipmistack/hal.h"
#include "ipmistack/records.h"
#include "ipmistack/sdr.h"
#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"
#include "services/sdr_store.h"
#include "services/security_manager.h"
#include "services/sel_store.h"
#include "services/sensor_manager.h"
#include "services/sensor_manager_internal.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "support/wait_until.h"

namespace {

// StartOnce writes this file and DecideModeWith rewrites or removes it, so a mode chosen by one
// test stays on disk until RestoreModeTwo puts "2" back.
constexpr const char* kModeFile = "/flash/data0/BMC_Data/dcmi";
constexpr uint16_t kInletSlot = 0;

uint8_t NoSensorEvent(const uint8_t*) { return 0x00; }

// The start runs once per process. A failed ASSERT only leaves the lambda, which call_once still
// counts as done, so later tests do not try the start again.
void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartOsLayerWithTicks();
    mkdir("/flash/data0/BMC_Data", 0755);
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_NE(yvo_config_set_int(selstore::kPendingModeKey, kSELModeLinear, 0), 0);
    ASSERT_NE(yvo_config_set_bool(kKeyFullnessLogging, 0, 0), 0);
    ASSERT_NE(yvo_config_set_bool(kKeyInitialFullness, 0, 0), 0);
    // The SEL goes to a file under /tmp, and that has to be set before SELInit opens the log.
    selstore::SelDatabase::Instance().Use("/tmp/dcmi-sel.db", 512);
    ASSERT_EQ(SELInit(), 0);
    // SELInit returning 0 is not taken as loaded: the start goes on only when the load flag reads
    // 1.
    ASSERT_TRUE(WaitUntil([] { return G_u32SELLoadDone.load() == 1; }));
    ASSERT_EQ(EventRcvrInit(), 0);
    ASSERT_EQ(security::SecurityManagerInit(), 0);
    BoardSDRStoreReload();
    BoardSensorManagerConnect({InitAgent, NoSensorEvent});
    RunInitAgentWithTablesHeld();
    SetInletReading(24);
    // DcmiInit decides the mode from this file, so it must be written and closed first.
    FILE* file = std::fopen(kModeFile, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("2\n", file);
    std::fclose(file);
    ASSERT_EQ(DcmiInit(), kInitRowOk);
  });
}

}  // namespace

// EXPECT_EQ on two answers needs this: the completion code and all data bytes must match, length
// included.
bool operator==(const Answer& a, const Answer& b) { return a.cc == b.cc && a.data == b.data; }

// The bytes are widened to int because a uint8_t would print as a character. std::hex sticks to
// the stream, hence the std::dec at the end. {0x00, {0xDC, 4}} prints as "cc 0 data dc 4".
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  out << "cc " << std::hex << int{answer.cc} << " data";
  for (uint8_t b : answer.data) out << ' ' << int{b};
  return out << std::dec;
}

// Runs the handler directly, without a table search, so a row's minimum privilege and length rule
// play no part here. The data must fit CmdData, as the copy does not check it.
Answer Call(CmdHandler handler, const std::vector<uint8_t>& data, uint8_t handle) {
  IPMIMsg request = RequestFrom(handle, kPrivAdministrator, kNetFnGroupExtension, 0, {});
  request.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), request.CmdData);
  // Starts non-zero so that a handler which never writes the length cannot pass for one that
  // answered without data.
  uint8_t length = 0xEE;
  uint8_t response[kIpmiMsgDataBytes] = {};
  const uint8_t cc = handler(&request, &length, response);
  return {cc, std::vector<uint8_t>(response, response + length)};
}

// Null text leaves no file, so the platform name can decide; an empty string still creates a file.
// 0xFFFFFFFF means the file could not be written.
uint32_t DecideModeWith(const char* text, const char* platform) {
  std::remove(kModeFile);
  if (text != nullptr) {
    FILE* file = std::fopen(kModeFile, "wb");
    if (file == nullptr) return 0xFFFFFFFF;
    std::fputs(text, file);
    std::fclose(file);
  }
  if (platform != nullptr) {
    setenv("YOR_PLATFORM", platform, 1);
  } else {
    unsetenv("YOR_PLATFORM");
  }
  // The decision makes the DCMI table active in mode 1 but does not bring the master table back in
  // the other modes, so each call starts from the master table.
  G_ActRequestHandleTablePtr = G_asIPMIRequestHandleTable;
  G_u16ActRequestHandleTableSize = G_u16IPMIRequestHandleTableSize;
  const uint32_t mode = DcmiDecideMode();
  unsetenv("YOR_PLATFORM");
  return mode;
}

void RestoreModeTwo() {
  // Going through the real decision also resets the mode variable and the published setting, not
  // just the file.
  DecideModeWith("2");
  G_ActRequestHandleTablePtr = G_asIPMIRequestHandleTable;
  G_u16ActRequestHandleTableSize = G_u16IPMIRequestHandleTableSize;
}

std::vector<uint8_t> AssetTagFile() {
  FILE* file = std::fopen(G_azDefaultAssetTagFile, "rb");
  if (file == nullptr) return {};
  // Room for more than the expected 64 bytes, so a file that is too long shows in the size of the
  // result.
  std::vector<uint8_t> bytes(128, 0);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

void WriteAssetTagFile(const std::string& text) {
  // Shorter text is padded with zeros: "rack" gives 4 characters and 60 zero bytes. Text over 64
  // characters does not fit.
  std::vector<uint8_t> bytes(64, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  FILE* file = std::fopen(G_azDefaultAssetTagFile, "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void RemoveAssetTagFile() { std::remove(G_azDefaultAssetTagFile); }

void SetInletReading(uint8_t degrees) {
  RawSensorWrite(kInletSlot, 0, 0, &degrees);
  BoardSensorManagerScanOnce();
}

void DcmiTest::SetUp() {
  StartOnce();
  DCMIRegisterHookFunction(kDcmiHookKindCommand, nullptr);
}

// The hook, the mode and the active table are process-wide and would otherwise carry over into the
// next test.
void DcmiTest::TearDown() {
  DCMIRegisterHookFunction(kDcmiHookKindCommand, nullptr);
  RestoreModeTwo();
}
