// The SEL store's calls as the firmware makes them: thin adapters over the board's SEL database. An index is
// the record's ID, which names it for as long as it is stored.
#include <optional>

#include "platform/sel_store.h"
#include "services/sel_store.h"

namespace {

using selstore::Located;
using selstore::SelDatabase;

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;

SelDatabase& Db() { return SelDatabase::Instance(); }

uint16_t IndexOf(const std::optional<Located>& found) { return found ? found->recordId : kSELStoreNoIndex; }

}  // namespace

uint32_t qorv_sel_get_header(uint32_t* sizeBytes, uint32_t* lastAddTime, uint32_t* lastEraseTime, uint16_t* count) {
  if (sizeBytes == nullptr || lastAddTime == nullptr || lastEraseTime == nullptr || count == nullptr) return kFailed;
  const std::optional<selstore::Header> header = Db().ReadHeader();
  if (!header) return kFailed;
  *sizeBytes = static_cast<uint32_t>(header->capacity) * kSELStoreRecordBytes;
  *lastAddTime = header->lastAddTime;
  *lastEraseTime = header->lastEraseTime;
  *count = header->count;
  return kOk;
}

// Every call is an indexed query on the file, so loading has nothing to read in: it only makes sure the file
// is open, which keeps the front end's "SEL" semaphore free at once.
uint32_t qorv_sel_load_db(void) { return Db().Ready() ? kOk : kFailed; }

uint32_t qorv_sel_get_entry_first(uint16_t* index, uint8_t* record) {
  if (index == nullptr || record == nullptr) return kFailed;
  const std::optional<Located> oldest = Db().Oldest();
  if (!oldest || !Db().Read(oldest->recordId, record)) return kFailed;
  *index = oldest->recordId;
  return kOk;
}

uint32_t qorv_sel_get_entry(uint16_t index, uint16_t* nextIndex, uint8_t* record) {
  if (nextIndex == nullptr || record == nullptr || index == kSELStoreNoIndex) return kFailed;
  const std::optional<Located> here = Db().Find(index);
  if (!here || here->recordId != index || !Db().Read(index, record)) return kFailed;
  *nextIndex = IndexOf(Db().After(here->age));
  return kOk;
}

uint32_t qorv_sel_add_entry(const uint8_t* record, uint16_t recordId) {
  return Db().Add(record, recordId, selstore::LocalSeconds()) ? kOk : kSELStoreAddFailed;
}

uint32_t qorv_sel_delete_entry(uint16_t index) { return Db().Delete(index) ? kOk : kFailed; }

uint32_t qorv_sel_clear(void) { return Db().Clear(selstore::LocalSeconds()) ? kOk : kFailed; }

// An ID that is not stored is no failure of the store: its index is "none".
uint32_t qorv_sel_RecordID_to_Index(uint16_t recordId, uint16_t* index) {
  if (index == nullptr || !Db().Ready()) return kFailed;
  *index = IndexOf(Db().Find(recordId));
  return kOk;
}

uint32_t qorv_sel_Index_to_RecordID(uint16_t index, uint16_t* recordId) {
  if (recordId == nullptr) return kFailed;
  const std::optional<Located> found = Db().Find(index);
  if (!found) return kFailed;
  *recordId = found->recordId;
  return kOk;
}

uint8_t SELMgrIsFull(void) {
  const std::optional<selstore::Header> header = Db().ReadHeader();
  return header && header->count >= header->capacity ? 1 : 0;
}

uint16_t SELMgrGetNextRecordID(uint16_t recordId) {
  const std::optional<Located> here = Db().Find(recordId);
  if (!here) return kSELStoreNoRecordID;
  return IndexOf(Db().After(here->age));
}

uint16_t SELMgrGetRecIDIndex(uint16_t recordId) { return IndexOf(Db().Find(recordId)); }

uint16_t SELMgrGetEarlier(uint16_t indexA, uint16_t indexB) {
  const std::optional<Located> a = indexA == kSELStoreNoIndex ? std::nullopt : Db().Find(indexA);
  const std::optional<Located> b = indexB == kSELStoreNoIndex ? std::nullopt : Db().Find(indexB);
  if (a && b) return a->age <= b->age ? a->recordId : b->recordId;
  return a ? a->recordId : IndexOf(b);
}

uint16_t SELMgrGetNewRecordID(void) { return Db().NewRecordId().value_or(kSELStoreNoRecordID); }

uint16_t SELMgrGetFirstIndex(void) { return IndexOf(Db().Oldest()); }

uint16_t SELMgrGetLastIndex(void) { return IndexOf(Db().Newest()); }

uint16_t SELMgrGetFirstRecordID(uint16_t /*from*/, uint16_t lowest, uint16_t highest) {
  return IndexOf(Db().OldestInRange(lowest, highest));
}

uint8_t GetSELMode(void) { return Db().Mode().value_or(selstore::kDefaultMode); }

uint8_t GetSELMode_Pending(void) { return selstore::PendingModeSetting(); }

uint32_t SetSELMode(uint8_t mode) { return Db().SetMode(mode) ? kOk : kFailed; }
