// The agent's lists: their room from the default-value table, their allocation and their per-run reset.
#include "sdr/sdr_lists.h"

#include <cstring>

#include "core/system_objects.h"
#include "ipmistack/hal.h"
#include "sdr/sdr.h"

namespace {

constexpr uint8_t kSystemDefaultClass = 7;
struct RoomKey {
  uint8_t parameter;
  uint16_t fallback;
};
constexpr RoomKey kControllerKey = {10, 5};
constexpr RoomKey kPMKey = {11, 25};
constexpr RoomKey kFurtherKey = {12, 0};
constexpr RoomKey kTotalKey = {13, 500};
constexpr uint16_t kDefaultTotalRecords = 530;

uint16_t RoomDefault(const RoomKey& key) {
  uint8_t bytes[2] = {};
  if (RawGetDefault(0, kSystemDefaultClass, key.parameter, sizeof bytes, bytes) != 0) return key.fallback;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

SDRLists S_sLists = {{5, 25, kDefaultTotalRecords}, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, {}};
std::mutex S_sListsLock;
uint8_t S_u8MemoryId = 0;

template <class T>
bool AllocateArray(T*& array, uint32_t count) {
  if (array != nullptr) return true;
  array = static_cast<T*>(MemAlloc(S_u8MemoryId, static_cast<uint32_t>(count * sizeof(T))));
  return array != nullptr;
}

}  // namespace

std::atomic<uint16_t> G_u16NumOfTotalSdrRecs{kDefaultTotalRecords};

std::mutex& SDRListsLock() { return S_sListsLock; }
SDRLists& SDRListsLocked() { return S_sLists; }

SDRListRoom SDRGetMaxRecordNumbers() {
  const uint16_t controllers = RoomDefault(kControllerKey);
  const uint16_t pm = RoomDefault(kPMKey);
  const uint32_t total = controllers + pm + RoomDefault(kFurtherKey) + RoomDefault(kTotalKey);
  return {controllers, pm, static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total)};
}

void SDRListsSetRoom(const SDRListRoom& room) {
  const std::lock_guard lock(S_sListsLock);
  if (!SDRListsAllocated(S_sLists)) S_sLists.sRoom = room;
  G_u16NumOfTotalSdrRecs.store(S_sLists.sRoom.u16NumOfTotalSdrRecs);
}

uint32_t CalcInitAgentMemSize(uint8_t memoryId) {
  S_u8MemoryId = memoryId;
  const SDRListRoom room = SDRGetMaxRecordNumbers();
  SDRListsSetRoom(room);
  const uint32_t bytes = room.u16NumOfPMSdrRecs * 4u +
                         (room.u16NumOfControllerSdrRecs + room.u16NumOfTotalSdrRecs) * 4u +
                         room.u16NumOfTotalSdrRecs * 2u;
  return (bytes + 3u) & ~3u;
}

bool SDRListsAllocated(const SDRLists& lists) {
  return lists.pu16SDROffset != nullptr && lists.pu8SDRSenNumList != nullptr && lists.pu8SDRSenLUNList != nullptr &&
         lists.pu16MgtCtrlList != nullptr && lists.pu8RemoteSensor != nullptr && lists.psSDRRecTable != nullptr;
}

bool SDRListsAllocate(SDRLists& lists) {
  const uint16_t total = lists.sRoom.u16NumOfTotalSdrRecs;
  const bool numbersNew = lists.pu8SDRSenNumList == nullptr;
  const bool ok = AllocateArray(lists.pu16SDROffset, total) && AllocateArray(lists.pu8SDRSenNumList, total) &&
                  AllocateArray(lists.pu8SDRSenLUNList, total) &&
                  AllocateArray(lists.pu16MgtCtrlList, lists.sRoom.u16NumOfControllerSdrRecs) &&
                  AllocateArray(lists.pu8RemoteSensor, lists.sRoom.u16NumOfPMSdrRecs * 4u) &&
                  AllocateArray(lists.psSDRRecTable, total);
  if (numbersNew && lists.pu8SDRSenNumList != nullptr) std::memset(lists.pu8SDRSenNumList, kSDRNoSensorNumber, total);
  return ok;
}

void SDRListsResetRun(SDRLists& lists) {
  if (lists.pu8SDRSenNumList != nullptr)
    std::memset(lists.pu8SDRSenNumList, kSDRNoSensorNumber, lists.sRoom.u16NumOfTotalSdrRecs);
  if (lists.pu8SDRSenLUNList != nullptr) std::memset(lists.pu8SDRSenLUNList, 0, lists.sRoom.u16NumOfTotalSdrRecs);
  lists.u16MgtCtrlCount = 0;
  lists.u16RemoteSensorIndex = 0;
  lists.u16RecTableCount = 0;
  std::memset(lists.au8SensorSettableTable, 0, sizeof lists.au8SensorSettableTable);
}
