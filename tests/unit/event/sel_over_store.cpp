// The SEL as this program uses it: the front end over the board's store, a fresh database for every test, and
// records put straight into the store with the time a test chooses.
#include <unistd.h>

#include <atomic>
#include <string>

#include "event_fixture.h"
#include "ipmistack/sel.h"
#include "platform/config_framework.h"
#include "platform/sel_store.h"
#include "sel/sel.h"
#include "sel/sel_internal.h"
#include "services/sel_store.h"
#include "support/wait_until.h"

void StartSEL(uint16_t capacity) {
  static std::atomic<int> serial{0};
  ASSERT_NE(yvo_config_set_int(selstore::kPendingModeKey, kSELModeLinear, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyFullnessLogging, 0, 0), 0);
  ASSERT_NE(yvo_config_set_bool(kKeyInitialFullness, 0, 0), 0);
  const std::string path = "/tmp/event-sel-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".db";
  selstore::SelDatabase::Instance().Use(path, capacity);
  ASSERT_EQ(SELInit(), 0);
  ASSERT_TRUE(WaitUntil([] { return G_u32SELLoadDone.load() == 1; }));
}

void StopSEL() {
  const int32_t bit = G_i32SELClearEventBit.exchange(kGPEventRegisterFailed);
  if (bit != kGPEventRegisterFailed) CancelGPEvent(static_cast<uint32_t>(bit), kSELEventGroupLoSpeed);
  _lx_SemaphoreDelete(&G_sSELSemaphore);
  selstore::SelDatabase::Instance().Close();
}

void RestartSEL(uint16_t capacity) {
  StopSEL();
  StartSEL(capacity);
}

uint16_t InsertSEL(SELRecord record, uint32_t timestamp) {
  const uint16_t id = SELMgrGetNewRecordID();
  SetSELRecordID(record, id);
  SetSELTimestamp(record, timestamp);
  const auto bytes = SELRecordToBytes(record);
  EXPECT_EQ(qorv_sel_add_entry(bytes.data(), id), 0u);
  // The front end keeps its own count of the store's records: it learns of this one by starting again.
  EXPECT_EQ(SELInit(), 0);
  EXPECT_TRUE(WaitUntil([] { return G_u32SELLoadDone.load() == 1; }));
  return id;
}

std::vector<SELRecord> SELRecords() {
  std::vector<SELRecord> out;
  uint8_t bytes[kSELStoreRecordBytes] = {};
  uint16_t index = kSELStoreNoIndex;
  if (qorv_sel_get_entry_first(&index, bytes) != 0) return out;
  while (index != kSELStoreNoIndex) {
    uint16_t next = kSELStoreNoIndex;
    if (qorv_sel_get_entry(index, &next, bytes) != 0) break;
    SELRecord record{};
    SELRecordFromBytes(bytes, record);
    out.push_back(record);
    index = next;
  }
  return out;
}
