// The node manager proxy: the pass-through switch the Management Engine's power-state reports set, the
// native node-manager interface switch, the Management Engine's address found in the SDR area, and the OEM
// commands that read or set them or fetch a reading through the host's pass-through hook.
#include "oem/node_manager.h"

#include <array>
#include <atomic>

#include "core/byte_io.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/power_limit.h"

std::atomic<uint32_t> G_u32NMNIEnable{0};

namespace {

std::atomic<uint32_t> S_u32NMPTEnable{1};
std::atomic<NMPTHookFunction> NMPTCmdHook{nullptr};

constexpr uint8_t kMEPowerOn = 0x00;
constexpr uint8_t kMEPowerOff = 0x02;
constexpr uint8_t kReadingTypeLast = 2;

// One row per reading type: the hook's operation, the bytes of its input and output and where the value is.
struct ReadingRow {
  uint32_t operation;
  size_t outBytes;
  size_t valueAt;
};
constexpr ReadingRow kReadings[] = {{1, 4, 2}, {2, 2, 0}, {3, 4, 2}};

}  // namespace

void NMPTRegisterHookFunction(uint32_t kind, NMPTHookFunction fn) {
  if (kind == kNMPTHookPassThrough) NMPTCmdHook.store(fn);
}

uint32_t NMPTCheckEnable() { return S_u32NMPTEnable.load(); }
void NMPTSetEnableImp(uint32_t value) { S_u32NMPTEnable.store(value == 1 ? 1 : 0); }
void NMNISetEnableImp(uint32_t value) { G_u32NMNIEnable.store(value == 1 ? 1 : 0); }

uint8_t CmdOEMGetReading(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t selector = in.U8();
  const uint8_t parameter = in.U8();
  const uint16_t reserved = in.U16Le();
  const NMPTHookFunction hook = NMPTCmdHook.load();
  if (NMPTCheckEnable() == 0 || hook == nullptr) return kCcNotSupportedInPresentState;
  if (reserved != 0) return kCcInvalidDataField;
  const uint8_t type = selector >> 4;
  if (type > kReadingTypeLast) return kCcInvalidDataField;

  const ReadingRow& row = kReadings[type];
  std::array<uint8_t, 4> input{};
  if (type == 2) {
    input[0] = selector & 0x0F;
    input[1] = parameter;
  }
  std::array<uint8_t, 4> output{};
  if (hook(row.operation, input.data(), output.data(), type) != 0) return kCcNotSupportedInPresentState;
  ByteWriter out(respData, kIpmiMaxDataLen);
  out.U8(selector).U8(0).U8(output[row.valueAt]).U8(output[row.valueAt + 1]);
  *respLen = static_cast<uint8_t>(out.Size());
  return kCcOk;
}

uint8_t CmdOEMMEPowerStateChange(IPMIMsg* request, uint8_t* respLen, uint8_t* /*respData*/) {
  *respLen = 0;
  const uint8_t state = ByteReader(MsgData(*request)).U8();
  if (state == kMEPowerOn) {
    NMPTSetEnableImp(1);
  } else if (state == kMEPowerOff) {
    NMPTSetEnableImp(0);
  } else {
    return kCcInvalidDataField;
  }
  return kCcOk;
}

uint8_t CmdOEMNativeNMInterfaceSwitch(IPMIMsg* request, uint8_t* respLen, uint8_t* respData) {
  *respLen = 0;
  ByteReader in(MsgData(*request));
  const uint8_t enable = in.U8();
  // Without a byte the request asks for the switch's state.
  if (!in.Ok()) {
    respData[0] = static_cast<uint8_t>(G_u32NMNIEnable.load());
    *respLen = 1;
    return kCcOk;
  }
  if (!in.AtEnd()) return kCcInvalidCommand;
  if (enable > 1) return kCcInvalidDataField;
  NMNISetEnableImp(enable);
  return kCcOk;
}
