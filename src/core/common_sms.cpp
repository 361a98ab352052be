// The SMS message flags of the system interface and its SMS_ATN signal. Setting a flag asserts SMS_ATN at
// once; clearing one leaves the decision to the high-speed event task, which looks at all flags outside
// the callers' locks.
#include <array>
#include <atomic>

#include "core/services.h"

namespace {

// One byte per bit of the Get Message Flags response, each 0 or 1.
using SMSMessageFlags = std::array<std::atomic<uint8_t>, kSMSFlagCount>;
SMSMessageFlags S_au8SMSMessageFlags{};
std::atomic<SMSATNService> S_pSMSATNService{nullptr};
std::atomic<uint32_t> S_u32SMSEventBit{0};

bool AnyFlagSet() {
  for (const auto& flag : S_au8SMSMessageFlags) {
    if (flag.load() != 0) return true;
  }
  return false;
}

void RaiseSMSEvent() { SetGPTaskEvent(S_u32SMSEventBit.load(), kGPEventGroupHiSpeed); }

}  // namespace

uint32_t InitSMSAPI() {
  for (auto& flag : S_au8SMSMessageFlags) flag.store(0);
  const GPEventEntry entry{.mode = kGPEventPersistent, .callback = SMSATNEventHandler};
  const int32_t bit = RegisterGPEvent(&entry, kGPEventGroupHiSpeed);
  // Without a bit the flags still work; only the deferred SMS_ATN update is lost.
  S_u32SMSEventBit.store(bit == kGPEventRegisterFailed ? 0 : static_cast<uint32_t>(bit));
  return 0;
}

void Register_SMS_ATN_Service(SMSATNService service) { S_pSMSATNService.store(service); }

void SetSMSMessageFlag(uint8_t index) {
  if (index >= kSMSFlagCount) return;
  S_au8SMSMessageFlags[index].store(1);
  const SMSATNService service = S_pSMSATNService.load();
  if (service == nullptr) return;
  service(1);
  RaiseSMSEvent();
}

void ClearSMSMessageFlag(uint8_t index) {
  if (index >= kSMSFlagCount) return;
  S_au8SMSMessageFlags[index].store(0);
  SMSUpdateATNStatus();
}

void ClearSMSMessageFlagEx(const uint8_t mask[kSMSFlagCount]) {
  for (uint8_t i = 0; i < kSMSFlagCount; ++i) {
    if (mask[i] != 0) S_au8SMSMessageFlags[i].store(0);
  }
  SMSUpdateATNStatus();
}

void GetSMSMessageFlags(uint8_t out[kSMSFlagCount]) {
  for (uint8_t i = 0; i < kSMSFlagCount; ++i) out[i] = S_au8SMSMessageFlags[i].load();
}

uint32_t SyncSMS_ATN_Status() { return SetGPTaskEvent(S_u32SMSEventBit.load(), kGPEventGroupHiSpeed); }

void SMSATNEventHandler(uint32_t /*bit*/, GPEventEntry* /*entry*/, uint32_t /*mode*/) {
  const SMSATNService service = S_pSMSATNService.load();
  if (service != nullptr) service(AnyFlagSet() ? 1 : 0);
}

void SMSUpdateATNStatus() {
  const SMSATNService service = S_pSMSATNService.load();
  if (service == nullptr) return;
  if (!AnyFlagSet()) service(0);
  RaiseSMSEvent();
}
