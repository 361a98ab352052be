// Fuzz target: any request to the command tables, at administrator privilege, from the host's system
// interface through the dispatcher. Input byte 0, bit 0, picks a row of the tables (master, OEM and DCMI,
// by the number in bytes 1-2) and sizes the data (the rest) to the row's length rule, so that most inputs
// reach a handler; otherwise bytes 1 and 2 are the NetFn/LUN and command as they stand. Nothing is withheld:
// the program holds the orderly stop, so that reset and update requests are answered and change nothing.
#include <algorithm>
#include <span>
#include <vector>

#include "dispatch/command_tables.h"
#include "support/fenced_socket.h"
#include "support/fuzz_target.h"
#include "support/kcs_probe.h"

namespace {

constexpr uint8_t kRowBit = 0x01;
constexpr size_t kSelectorBytes = 3;
FencedSocket* g_kcs = nullptr;
std::vector<RequestHandleEntry>* g_rows = nullptr;

std::vector<RequestHandleEntry>* ServingRows() {
  auto* rows = new std::vector<RequestHandleEntry>;
  const std::span<const RequestHandleEntry> tables[] = {
      {G_asIPMIRequestHandleTable, G_u16IPMIRequestHandleTableSize},
      {G_asDefaultOEMIPMIReqeustHandleTable, G_u16DefaultOEMRequestHandleTableSize},
      {G_asDCMIReqeustHandleTable, G_u16DCMIRequestHandleTableSize},
  };
  for (const auto& table : tables) {
    std::copy_if(table.begin(), table.end(), std::back_inserter(*rows), IsServingRow);
  }
  return rows;
}

// The row's length rule: exactly its count, or at least it (the input may give more).
Bytes SizedData(const RequestHandleEntry& row, Bytes data) {
  const size_t count = row.lengthRule & kLengthCountMask;
  if ((row.lengthRule & kLengthAtLeast) == 0 || data.size() < count) data.resize(count);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFirmwareOnce();
  g_rows = ServingRows();
  g_kcs = new FencedSocket("kcs-host", KcsGetDeviceId(), IsKcsGetDeviceIdAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RememberInput(data, size);
  if (size < kSelectorBytes) return 0;
  Bytes packet;
  Bytes rest(data + kSelectorBytes, data + size);
  if ((data[0] & kRowBit) != 0) {
    const RequestHandleEntry& row = (*g_rows)[(data[1] << 8 | data[2]) % g_rows->size()];
    packet = {static_cast<uint8_t>(CommandKeyNetFn(row.key) << 2), CommandKeyCmd(row.key)};
    rest = SizedData(row, std::move(rest));
  } else {
    packet = {data[1], data[2]};
  }
  packet.insert(packet.end(), rest.begin(), rest.end());
  g_kcs->Exchange(packet);
  return 0;
}
