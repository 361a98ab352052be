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
// The remote-sensor index counts bytes in a byte: the most whole {number, owner} pairs it can count.
constexpr uint32_t kRemoteSensorIndexBytes = 0xFF & ~1u;

uint16_t RoomDefault(const RoomKey& key) {
  uint8_t bytes[2] = {};
  if (RawGetDefault(0, kSystemDefaultClass, key.parameter, sizeof bytes, bytes) != 0) return key.fallback;
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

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
uint16_t G_u16NumOfControllerSdrRecs = kControllerKey.fallback;
uint16_t G_u16NumOfPMSdrRecs = kPMKey.fallback;
uint16_t* G_au16SDROffset = nullptr;
uint8_t* G_au8SDRSenNumList = nullptr;
uint8_t* G_au8SDRSenLUNList = nullptr;
uint16_t* G_au16MgtCtrlList = nullptr;
uint16_t G_u16MgtCtrlCount = 0;
uint8_t* G_au8RemoteSensor = nullptr;
uint8_t G_u8RemoteSensorIndex = 0;
SDRRecMapNode* G_psSDRRecTable = nullptr;
uint16_t G_u16SDRRecTableCount = 0;
uint8_t G_au8SensorSettableTable[kSDRSettableBytes] = {};
uint16_t G_u16SenCount = 0;
uint16_t G_u16TBSenCnt = 0;

std::mutex& SDRListsLock() { return S_sListsLock; }

SDRListRoom SDRGetMaxRecordNumbers() {
  const uint16_t controllers = RoomDefault(kControllerKey);
  const uint16_t pm = RoomDefault(kPMKey);
  const uint32_t total = controllers + pm + RoomDefault(kFurtherKey) + RoomDefault(kTotalKey);
  return {controllers, pm, static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total)};
}

void SDRListsSetRoom(const SDRListRoom& room) {
  const std::lock_guard lock(S_sListsLock);
  if (SDRListsAllocated()) return;
  G_u16NumOfControllerSdrRecs = room.u16NumOfControllerSdrRecs;
  G_u16NumOfPMSdrRecs = room.u16NumOfPMSdrRecs;
  G_u16NumOfTotalSdrRecs.store(room.u16NumOfTotalSdrRecs);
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

uint32_t SDRRemoteSensorRoomBytes() {
  const uint32_t room = G_u16NumOfPMSdrRecs * 4u;
  return room < kRemoteSensorIndexBytes ? room : kRemoteSensorIndexBytes;
}

bool SDRListsAllocated() {
  return G_au16SDROffset != nullptr && G_au8SDRSenNumList != nullptr && G_au8SDRSenLUNList != nullptr &&
         G_au16MgtCtrlList != nullptr && G_au8RemoteSensor != nullptr && G_psSDRRecTable != nullptr;
}

bool SDRListsAllocate() {
  const uint16_t total = G_u16NumOfTotalSdrRecs.load();
  const bool numbersNew = G_au8SDRSenNumList == nullptr;
  const bool ok = AllocateArray(G_au16SDROffset, total) && AllocateArray(G_au8SDRSenNumList, total) &&
                  AllocateArray(G_au8SDRSenLUNList, total) &&
                  AllocateArray(G_au16MgtCtrlList, G_u16NumOfControllerSdrRecs) &&
                  AllocateArray(G_au8RemoteSensor, G_u16NumOfPMSdrRecs * 4u) && AllocateArray(G_psSDRRecTable, total);
  if (numbersNew && G_au8SDRSenNumList != nullptr) std::memset(G_au8SDRSenNumList, kSDRNoSensorNumber, total);
  return ok;
}

void SDRListsResetRun() {
  const uint16_t total = G_u16NumOfTotalSdrRecs.load();
  if (G_au8SDRSenNumList != nullptr) std::memset(G_au8SDRSenNumList, kSDRNoSensorNumber, total);
  if (G_au8SDRSenLUNList != nullptr) std::memset(G_au8SDRSenLUNList, 0, total);
  G_u16MgtCtrlCount = 0;
  G_u8RemoteSensorIndex = 0;
  G_u16SDRRecTableCount = 0;
  std::memset(G_au8SensorSettableTable, 0, sizeof G_au8SensorSettableTable);
}
