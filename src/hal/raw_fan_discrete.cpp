// Fan controllers and discrete inputs and outputs; a discrete group bundles up to four discrete devices
// so that one call reads or writes them as the bits of one byte.
#include <array>

#include "hal/device_rows.h"
#include "ipmistack/hal.h"

namespace {

constexpr uint8_t kNoMember = 0xFF;
constexpr uint8_t kMemberTypeDiscrete = 0x0F;
constexpr size_t kGroupMembers = 4;

struct GroupMember {
  uint8_t index;
  uint8_t type;
};

// Member k's discrete index sits in the high byte of its field, its type in the low nibble.
std::array<GroupMember, kGroupMembers> GroupMembers(const DeviceTableEntry& group) {
  const uint32_t word = group.u32Param3;
  return {{
      {static_cast<uint8_t>(group.u16Param1 >> 8), static_cast<uint8_t>(group.u16Param1 & 0x0F)},
      {static_cast<uint8_t>(group.u16Param2 >> 8), static_cast<uint8_t>(group.u16Param2 & 0x0F)},
      {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>((word >> 16) & 0x0F)},
      {static_cast<uint8_t>((word >> 8) & 0xFF), static_cast<uint8_t>(word & 0x0F)},
  }};
}

template <typename Op, typename... Args>
uint32_t Fan(uint32_t index, Op FanDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kFan, index, &DeviceIOAPI::fan, slot, args...);
}

template <typename Op, typename... Args>
uint32_t Discrete(uint32_t index, Op DiscreteDeviceIOAPI::*slot, Args... args) {
  return CallDeviceSlot(DeviceClass::kDiscrete, index, &DeviceIOAPI::discrete, slot, args...);
}

uint32_t GroupRead(uint32_t index, uint32_t p2, uint8_t* value) {
  const DeviceTableEntry* group = DeviceRow(DeviceClass::kDiscreteGroup, index);
  if (group == nullptr) return kRawFailure;
  *value = 0;
  const auto members = GroupMembers(*group);
  for (size_t k = 0; k < kGroupMembers; ++k) {
    if (members[k].index == kNoMember || members[k].type != kMemberTypeDiscrete) continue;
    uint8_t bit = 0;
    if (Discrete(members[k].index, &DiscreteDeviceIOAPI::Read, kDiscreteGroupMemberRead, p2, &bit) != kRawOk) {
      return kRawFailure;
    }
    *value = static_cast<uint8_t>(*value | (bit << k));
  }
  return kRawOk;
}

uint32_t GroupWrite(uint32_t index, uint32_t p2, const uint8_t* value) {
  const DeviceTableEntry* group = DeviceRow(DeviceClass::kDiscreteGroup, index);
  if (group == nullptr) return kRawFailure;
  const auto members = GroupMembers(*group);
  for (size_t k = 0; k < kGroupMembers; ++k) {
    if (members[k].index == kNoMember) continue;
    uint8_t bit = static_cast<uint8_t>((*value >> k) & 1);
    if (Discrete(members[k].index, &DiscreteDeviceIOAPI::Write, 0u, p2, &bit) != kRawOk) return kRawFailure;
  }
  return kRawOk;
}

}  // namespace

uint16_t RawFanNumber(void) { return DeviceCount(DeviceClass::kFan); }

uint32_t RawFanCtrlInit(uint32_t index, uint32_t /*ignored*/) { return Fan(index, &FanDeviceIOAPI::Init); }

uint32_t RawFanCtrlGetInfo(uint32_t /*index*/, uintptr_t /*value*/) { return kRawOk; }

uint32_t RawFanCtrlRead(uint32_t index, uint32_t a, uint32_t b, uint8_t* value) {
  return Fan(index, &FanDeviceIOAPI::Read, a, b, value);
}

uint32_t RawFanCtrlWrite(uint32_t index, uint32_t a, uint32_t b, uint8_t* value) {
  return Fan(index, &FanDeviceIOAPI::Write, a, b, value);
}

uint16_t RawDiscreteGetNumber(void) { return DeviceCount(DeviceClass::kDiscrete); }

uint32_t RawDiscreteInit(uint32_t index, uint32_t, uint32_t) { return Discrete(index, &DiscreteDeviceIOAPI::Init); }

// Discrete devices carry no information to give.
uint32_t RawDiscreteGetInfo(uint32_t /*index*/, uintptr_t /*value*/) { return kRawFailure; }

uint32_t RawDiscreteRead(uint32_t index, uint32_t mode, uint32_t p2, uint8_t* value) {
  if (value == nullptr) return kRawFailure;
  if (mode == kDiscreteModeGroup) return GroupRead(index, p2, value);
  return Discrete(index, &DiscreteDeviceIOAPI::Read, mode, p2, value);
}

uint32_t RawDiscreteWrite(uint32_t index, uint32_t mode, uint32_t p2, uint8_t* value) {
  if (value == nullptr) return kRawFailure;
  if (mode == kDiscreteModeGroup) return GroupWrite(index, p2, value);
  return Discrete(index, &DiscreteDeviceIOAPI::Write, 0u, p2, value);
}
