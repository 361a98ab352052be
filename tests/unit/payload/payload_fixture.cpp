// The payload tests' channel table, published session tables and the recording data-access handler.
#include "payload_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "session/payload_manager.h"
#include "session/session_table.h"
#include "support/channel_rows.h"
#include "support/os_layer.h"

namespace {

uint32_t LanSend(uint8_t, uint8_t, IPMIMsg*) { return 0; }
constexpr ChannelDriverOps kLanOps{nullptr, LanSend, nullptr, nullptr, nullptr};

constexpr size_t kRecordBytes = 32;
// The sizes of each code's request and response records: the handler reads and writes no further.
struct RecordSizes {
  uint16_t code;
  size_t in;
  size_t out;
};
constexpr RecordSizes kSizes[] = {{0x10A, 8, 14}, {0x10B, 7, 1}, {0x10C, 4, 1}, {0x10D, 1, 4}, {0x10E, 2, 13},
                                  {0x10F, 7, 1},  {0x110, 2, 5}, {0x111, 1, 9}, {0x112, 2, 2}, {0x113, 7, 8}};
RecordSizes SizesOf(uint16_t code) {
  for (const RecordSizes& sizes : kSizes) {
    if (sizes.code == code) return sizes;
  }
  return {code, 0, 0};
}

uint32_t Record(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t) {
  AccessRecorder& recorder = AccessRecorder::Instance();
  if (std::find(recorder.codes.begin(), recorder.codes.end(), code) == recorder.codes.end()) {
    return kDataAccessNotHandled;
  }
  const RecordSizes sizes = SizesOf(code);
  const auto* bytes = static_cast<const uint8_t*>(in);
  recorder.calls.push_back({channelId, code, {bytes, bytes + sizes.in}});
  std::memcpy(out, recorder.response.data(), std::min(recorder.response.size(), sizes.out));
  return recorder.result;
}

ChannelDataAccessNode g_recordNode{Record, nullptr};
// Static, so that what the tables hold stays reachable to the end.
SessionTable g_tables[2];

class PayloadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    StartOsLayerWithTicks();
    ASSERT_EQ(ChannelAccessControlInit(), 0);
    ASSERT_EQ(PayloadMgrInit(), 0);
    // Registered last, so it is asked before the payload manager and can stand in for the session service.
    RegisterChannelDataAccessHandler(kDaActivatePayload, &g_recordNode);
    // Both LAN channels carry RMCP+: a published table is what says so.
    for (uint8_t i = 0; i < std::size(g_tables); ++i) {
      ASSERT_EQ(_lx_SemaphoreCreate(&g_tables[i].semaphore, nullptr, 1), kLxSuccess);
      G_asSessionTables[kLanChannel + i].store(&g_tables[i]);
    }
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PayloadEnvironment);

}  // namespace

AccessRecorder& AccessRecorder::Instance() {
  static AccessRecorder recorder;
  return recorder;
}

void AccessRecorder::Reset() {
  calls.clear();
  result = kDataAccessHandled;
  response.assign(kRecordBytes, 0);
  codes.clear();
}

IPMIMsg LanRequest(uint8_t cmd, std::vector<uint8_t> data, uint8_t slot) {
  IPMIMsg msg{};
  msg.SrcChn = static_cast<uint8_t>(kLanChannel << 4 | slot);
  msg.Priv = 4;
  msg.NetFnLUN = 0x06 << 2;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

// clang-format off
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel,
    {"LAN-01", kChannelExists, 0x01, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    {"LAN-02", kChannelExists, 0x02, kProtocolIpmb, kMediumLan, kMultiSession, kAuxNone, 4, 16, 5, 2000, kLanOps},
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kChannelTableEnd,
};
// clang-format on
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{};
