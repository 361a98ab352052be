// The alert policy walk of the PEF state machine: for the leading alert filter's policy number, the enabled
// entries of the alert policy table are tried in order, each entry's policy deciding whether the next one is
// still sent to once an alert has gone out; and the re-sends of an alert whose acknowledgement timed out.
// Runs on the low-speed task with "PEF" held.
#include "ipmistack/command.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"

namespace {

constexpr uint8_t kPolicyFlagSameTarget = 0x01;
constexpr uint8_t kFilterPolicyMask = 0x0F;
// Bytes of an alert policy entry.
constexpr size_t kEntryPolicy = 0;
constexpr size_t kEntryDestination = 1;
constexpr uint8_t kEntryNumberShift = 4;
constexpr uint8_t kEntryEnabled = 0x08;
constexpr uint8_t kEntryPolicyMask = 0x07;
constexpr uint8_t kDestSelectorMask = 0x0F;
constexpr uint8_t kChannelShift = 4;
// Policies.
constexpr uint8_t kPolicyAlways = 0;
constexpr uint8_t kPolicyStopOnSuccess = 2;
constexpr uint8_t kPolicyOtherChannel = 3;
constexpr uint8_t kPolicyOtherType = 4;

// What the walk carries from one entry, and from one step of the state machine, to the next: where the last
// alert went, and whether an entry of policy 3 or 4 found a new target that is owed an alert once the scan
// reaches the table's end. Guarded by "PEF" like the rest of the state machine.
struct PolicyWalk {
  uint8_t lastChannel = 0;
  uint8_t lastDestType = 0;
  bool alertPending = false;
};
PolicyWalk S_sPolicyWalk;

std::span<const uint8_t> Entry(uint8_t index) {
  return PEFSeldomConfig().subspan(PEFGetLayout().policyOffset + kAlertPolicyBytes * index, kAlertPolicyBytes);
}

void Next(uint8_t state) {
  G_u8PEFState = state;
  PEFRaiseStateMachine();
}

bool AckTimerRunning() {
  uint16_t active = 0;
  uint32_t remaining = 0, reschedule = 0;
  char* name = nullptr;
  LxTimer* next = nullptr;
  return _lx_TimerInfoGet(&G_sPEFAcknowledgeTimer, &name, &active, &remaining, &reschedule, &next) == kLxSuccess &&
         active == 1;
}

void Done() { Next(AckTimerRunning() ? kPEFStateWait : kPEFStateFinish); }

void Send(PolicyWalk& walk, uint8_t index, uint8_t destType) {
  const std::span<const uint8_t> entry = Entry(index);
  walk.lastDestType = destType;
  walk.lastChannel = entry[kEntryDestination] >> kChannelShift;
  G_u8CurrentPolicyIndex = index;
  G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagAlertSucceeded);
  switch (PEFSendAlertToDestination(1)) {
    case kAlertSentAwaitAck:
      G_u8PEFState = kPEFStateAwaitAck;
      return;
    case kAlertBusy:
      G_u8CurrentPolicyIndex = static_cast<uint8_t>(index - 1);
      return Next(kPEFStatePolicies);
    default:
      return Next(kPEFStatePolicies);
  }
}

enum class Step { kNext, kSend, kDone };

// What the entry's policy asks for, the alert so far considered.
Step Decide(PolicyWalk& walk, std::span<const uint8_t> entry, uint8_t destType) {
  const uint8_t policy = entry[kEntryPolicy] & kEntryPolicyMask;
  if (policy == kPolicyAlways && (G_u8PolicyFlag & kPolicyFlagSameTarget) == 0) return Step::kSend;
  if ((G_u8PEFFlags & kPEFFlagAlertSucceeded) == 0) return Step::kSend;
  const uint8_t channel = entry[kEntryDestination] >> kChannelShift;
  if (policy == kPolicyStopOnSuccess) {
    G_u8PEFFlags &= static_cast<uint8_t>(~kPEFFlagAlertSucceeded);
    return Step::kDone;
  }
  const bool same = (policy == kPolicyOtherChannel && channel == walk.lastChannel) ||
                    (policy == kPolicyOtherType && destType == walk.lastDestType);
  if (policy == kPolicyOtherChannel || policy == kPolicyOtherType) {
    if (same) {
      G_u8PolicyFlag |= kPolicyFlagSameTarget;
    } else {
      walk.alertPending = true;
    }
  }
  return Step::kNext;
}

}  // namespace

void PEFWalkAlertPolicies() {
  PolicyWalk& walk = S_sPolicyWalk;
  const uint8_t count = PEFGetLayout().policies;
  G_u8CurrentPolicyIndex = static_cast<uint8_t>(G_u8CurrentPolicyIndex + 1);
  if (G_u8CurrentPolicyIndex == 0) walk.alertPending = false;
  if (G_u8CurrentPolicyIndex >= count) {
    if (G_u8CurrentPolicyIndex == count) G_u8PolicyFlag &= static_cast<uint8_t>(~kPolicyFlagSameTarget);
    return Done();
  }
  const uint8_t filterPolicy = PEFGetFilterEntry(G_pu8MatchResult[0])[kFilterPolicy] & kFilterPolicyMask;
  for (uint8_t index = G_u8CurrentPolicyIndex; index < count; ++index) {
    const std::span<const uint8_t> entry = Entry(index);
    G_u8CurrentPolicyIndex = index;
    if ((entry[kEntryPolicy] & kEntryEnabled) == 0) continue;
    const uint8_t channel = entry[kEntryDestination] >> kChannelShift;
    uint8_t enabled = 0;
    const uint8_t alerting = PEFGetChannelAlerting(channel, &enabled);
    if (alerting == kCcBusy) {
      G_u8CurrentPolicyIndex = static_cast<uint8_t>(index - 1);
      return Next(kPEFStatePolicies);
    }
    if (alerting != kCcOk || enabled == 0) continue;
    uint8_t type[kDestTypeBytes] = {};
    if (PEFGetLANDestType(channel, entry[kEntryDestination] & kDestSelectorMask, type) != kAlertSettingRead) continue;
    if ((entry[kEntryPolicy] >> kEntryNumberShift) != filterPolicy) continue;
    switch (Decide(walk, entry, type[0])) {
      case Step::kSend:
        return Send(walk, index, type[0]);
      case Step::kDone:
        return Done();
      case Step::kNext:
        break;
    }
  }
  G_u8PolicyFlag &= static_cast<uint8_t>(~kPolicyFlagSameTarget);
  // The scan ended on the table's last entry, so after this send the walk is done.
  if (walk.alertPending) {
    walk.alertPending = false;
    const std::span<const uint8_t> entry = Entry(G_u8CurrentPolicyIndex);
    uint8_t type[kDestTypeBytes] = {};
    PEFGetLANDestType(entry[kEntryDestination] >> kChannelShift, entry[kEntryDestination] & kDestSelectorMask, type);
    return Send(walk, G_u8CurrentPolicyIndex, type[0]);
  }
  G_u8CurrentPolicyIndex = count;
  Done();
}

void PEFRetryAlert() {
  if (G_u8PEFRetryCount == 0) return Next(kPEFStatePolicies);
  --G_u8PEFRetryCount;
  if (PEFSendAlertToDestination(0) == kAlertSentAwaitAck && G_u8PEFRetryCount != 0) {
    G_u8PEFState = kPEFStateAwaitRetryAck;
    return;
  }
  Next(kPEFStateRetry);
}
