// The SEL test fixture: OS layer, GP events, a fresh store file and SELInit per test.
#include "sel_fixture.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "core/deferred.h"
#include "dispatch/command_tables.h"
#include "ipmistack/entry.h"
#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "sel/sel_internal.h"
#include "services/sel_store.h"
#include "support/event_records.h"
#include "support/os_layer.h"
#include "support/request_message.h"
#include "support/wait_until.h"

// The marker goes in as event data 1, the byte LoggingRecord names data1, so tests can tell
// otherwise equal records apart.
SELRecord OrdinaryRecord(uint8_t marker) { return SystemEventRecord(0x41, 0x01, 0x30, marker, 0x00, 0x00); }

// Starts from an ordinary record and replaces just the sensor type and the event attribute. 6Fh
// has bit 7 clear, an assertion, with the sensor-specific event type, so data1 is read as an
// offset of that sensor type.
SELRecord LoggingRecord(uint8_t data1) {
  SELRecord r = OrdinaryRecord(data1);
  r.u8SensorType = kSensorTypeEventLoggingDisabled;
  r.u8EventAttr = 0x6F;
  return r;
}

SELRecord FullnessRecord() { return LoggingRecord(0x04); }

// Once per program: the suites share the layer and the GP event groups.
void SelTest::SetUpTestSuite() {
  // The static runs the lambda for the first suite alone. Later suites reuse the stored result, so
  // a failed start fails each of them at the assertion.
  static const bool started = [] {
    StartOsLayerWithTicks();
    return CreateGPEventAndSemaphore() == 0;
  }();
  ASSERT_TRUE(started);
}

// The settings are written before SELInit runs, and the last assertion expects the pending mode to
// have become the active one. A setting changed after Start is not covered by that check.
void SelTest::Start(uint16_t capacity, uint8_t mode, bool fullnessLogging) {
  static std::atomic<int> serial{0};
  ASSERT_NE(yvo_config_set_int(selstore::kPendingModeKey, mode, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyFullnessLogging, fullnessLogging ? 1 : 0, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyInitialFullness, 0, 0), 0);
  // The process ID separates test programs running at once, the serial number separates the tests
  // within one program.
  const std::string path = "/tmp/sel-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".db";
  selstore::SelDatabase::Instance().Use(path, capacity);
  ASSERT_EQ(SELInit(), 0);
  // A zero from SELInit is not taken as the end of the load, so the flag is polled before a test
  // touches the log.
  ASSERT_TRUE(WaitUntil([] { return G_u32SELLoadDone.load() == 1; }));
  ASSERT_EQ(GetSELMode(), mode);
}

// The callbacks, the init mode and the database are globals that outlive the fixture object. Left
// as they are, they would carry over into the next test.
void SelTest::TearDown() {
  SELRegisterSELCallBackFunction(nullptr);
  SELRegisterSELQueryOEMSELBlockOrAllowFunction(nullptr);
  G_u32DcmiInitMode = 0;
  selstore::SelDatabase::Instance().Close();
}

// The record is taken by value, so AddSELEntry works on a copy and the caller can add the same
// record again.
uint8_t SelTest::Add(SELRecord record, uint8_t source) { return AddSELEntry(source, &record); }

uint16_t SelTest::Count() {
  uint32_t size = 0, added = 0, erased = 0;
  uint16_t count = 0;
  EXPECT_EQ(qorv_sel_get_header(&size, &added, &erased, &count), 0u);
  return count;
}

// Each poll serves the low-speed group once before it looks at the mark. Waiting without serving
// would time out, as the notification runs from that group.
void SelTest::FinishClear() {
  ASSERT_TRUE(WaitUntil([] {
    GPEventServeOnce(kSELEventGroupLoSpeed, 1);
    return !IsSELClearInProgress();
  }));
}

// The data is returned whatever the completion code is. Length starts at zero, so a handler that
// refuses without setting it yields an empty vector.
Answer SelTest::Command(CmdHandler handler, uint8_t handle, std::initializer_list<uint8_t> data) {
  IPMIMsg request = RequestFrom(handle, 4, 0x0A, 0x00, data);
  uint8_t response[256] = {};
  uint8_t length = 0;
  const uint8_t code = handler(&request, &length, response);
  return {code, std::vector<uint8_t>(response, response + length)};
}

// The ID arrives low byte first: 34h, 12h gives 1234h. An answer of any other size gives 0.
uint16_t SelTest::Reserve(uint8_t handle) {
  const Answer a = Command(CmdReserveSEL, handle, {});
  EXPECT_EQ(a.code, kCcOk);
  if (a.data.size() != 2) return 0;
  return static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
}

Answer SelTest::GetEntry(uint16_t reservation, uint16_t recordId, uint8_t offset, uint8_t bytes) {
  return Command(CmdGetSELEntry, kHandleKcsHost,
                 {static_cast<uint8_t>(reservation), static_cast<uint8_t>(reservation >> 8),
                  static_cast<uint8_t>(recordId), static_cast<uint8_t>(recordId >> 8), offset, bytes});
}
