// RMCP+ session setup, Open Session: the checks of the request, the setup slot it takes, the cipher suite it
// is given and the answer.
#include <cstring>

#include "session/cipher_suites.h"
#include "session/integrity.h"
#include "session/rakp_setup.h"

namespace {

constexpr uint32_t kOpenSessionMessageBytes = 44;
constexpr uint16_t kOpenSessionPayloadBytes = 32;
constexpr uint8_t kAlgorithmRecordBytes = 8;
constexpr uint8_t kAlgorithmBitsReserved = 0xC0;
// The algorithm records, in the order of the request and the answer.
constexpr uint8_t kAlgorithmTypeAuthentication = 0;
constexpr uint8_t kAlgorithmTypeIntegrity = 1;
constexpr uint8_t kAlgorithmTypeConfidentiality = 2;
constexpr uint32_t kMsPerTick = 10;

struct AlgorithmRequest {
  uint8_t type;
  uint8_t length;
  uint8_t algorithm;
  bool reservedClear;
};

AlgorithmRequest ReadAlgorithmRecord(ByteReader& in) {
  AlgorithmRequest r{};
  r.type = in.U8();
  const uint16_t reserved1 = in.U16Le();
  r.length = in.U8();
  r.algorithm = in.U8();
  const uint32_t reserved2 = in.U24Le();
  r.reservedClear = reserved1 == 0 && reserved2 == 0 && (r.algorithm & kAlgorithmBitsReserved) == 0;
  return r;
}

uint8_t CheckOpenSessionRole(const SessionTable& table, uint8_t role) {
  if (role == kPrivCallback && RakpDcmiOnlyMode()) return kRakpIllegalParameter;
  if (role > kRakpPrivOem) return kRakpIllegalParameter;
  const bool cmm = RMCPIsCmmMgntPort(table.channelId) == kRMCPPortYes;
  if (cmm != (role == kRakpPrivOem)) return kRakpInvalidRole;
  return kRakpStatusOk;
}

// The setup slot for a new setup: its active twin is not in use and it is free, or older than the setup time,
// and then its setup ends as a time-out.
uint8_t TakeSetupSlot(SessionTable& table) {
  for (uint8_t k = 0; k < kSetupSlots; ++k) {
    if (table.slots[k].state == kSlotStateActive) continue;
    SessionSlot& setup = SetupSlot(table, k);
    if (setup.state == kSlotStateFree) return k;
    if (IPMISessionCtrlMonotonicSeconds() - setup.setupStart > SetupTimeSeconds()) {
      IPMISessionCtrlCloseTempSession(table.channelId, k, kCloseInactivity);
      WipeSetupSecrets(setup);
      return k;
    }
  }
  return kNoSlot;
}

void CloseCmmSessionsOfConsole(SessionTable& table, uint32_t consoleSessionId) {
  for (uint8_t k = 0; k < kActiveSlots; ++k) {
    const SessionSlot& slot = table.slots[k];
    if (slot.type == kSlotTypeV20 && slot.state == kSlotStateActive && slot.v20.consoleSessionId == consoleSessionId) {
      IPMISessionCtrlCloseSession(table.channelId, k, kCloseCmmSetup5);
    }
  }
}

void StartSetupTimer(SessionSlot& setup) {
  uint32_t ticks = G_u32AuthFailureTime / kMsPerTick;
  if (ticks == 0) ticks = 1;
  _lx_TimerDeactivate(&setup.timer);
  _lx_TimerChange(&setup.timer, ticks, 0);
  _lx_TimerActivate(&setup.timer);
}

// Setup slot k, cleared and given the suite, privilege and IDs of a new setup.
SessionSlot& StartSetup(SetupContext& c, uint8_t k, const CipherSuiteEntry& wanted, uint8_t privilege,
                        uint32_t consoleId) {
  SessionSlot& setup = SetupSlot(c.table, k);
  WipeSetupSecrets(setup);
  std::memset(&setup.v20, 0, sizeof(setup.v20));
  std::memset(setup.userName, 0, sizeof(setup.userName));
  setup.v20.authAlgorithm = wanted.authentication;
  setup.v20.keyLength = RakpAuthCodeLength(wanted.authentication);
  setup.v20.integrityAlgorithm = wanted.integrity;
  setup.v20.integrityCodeLength = IntegrityCodeLength(wanted.integrity);
  setup.v20.confidentialityAlgorithm = wanted.confidentiality;
  setup.userIndex = kNoUser;
  setup.type = kSlotTypeV20;
  setup.maxPrivilege = privilege;
  uint8_t id[sizeof(IPMISessionID)];
  IPMISessionCtrlGenIPMISessionID(c.table.channelId, c.table.deviceByte, k, id);
  setup.sessionId = {id[0], id[1], id[2], id[3]};
  setup.v20.consoleSessionId = consoleId;
  setup.peer = *c.record.peer;
  return setup;
}

}  // namespace

void OnOpenSession(SetupContext& c) {
  ByteReader in(c.message.payload);
  c.tag = in.U8();
  const uint8_t role = in.U8();
  const uint8_t reserved2 = in.U8();
  const uint8_t reserved3 = in.U8();
  const uint32_t consoleId = in.U32Le();
  const AlgorithmRequest auth = ReadAlgorithmRecord(in);
  const AlgorithmRequest integrity = ReadAlgorithmRecord(in);
  const AlgorithmRequest conf = ReadAlgorithmRecord(in);
  const auto refuse = [&](uint8_t status) { IPMISessionCtrl20SendSetupError(c, consoleId, status); };

  if (reserved2 != 0) return refuse(kRakpIllegalParameter);
  if (c.record.length != kOpenSessionMessageBytes || c.message.declaredLength != kOpenSessionPayloadBytes ||
      reserved3 != 0) {
    return refuse(kRakpIllegalParameter);
  }
  if (const uint8_t status = CheckOpenSessionRole(c.table, role); status != kRakpStatusOk) return refuse(status);
  if (!auth.reservedClear || !integrity.reservedClear || !conf.reservedClear) return refuse(kRakpIllegalParameter);
  if (auth.type != kAlgorithmTypeAuthentication || integrity.type != kAlgorithmTypeIntegrity ||
      conf.type != kAlgorithmTypeConfidentiality) {
    return refuse(kRakpInvalidPayloadType);
  }
  if (consoleId == 0) return refuse(kRakpInvalidSessionId);
  if (RMCPIsCmmMgntPort(c.table.channelId) == kRMCPPortYes) CloseCmmSessionsOfConsole(c.table, consoleId);
  // With eight sessions active no setup could ever become one: refuse now rather than after the proof.
  const uint8_t k = TakeSetupSlot(c.table);
  if (k == kNoSlot) return refuse(kRakpInsufficientResources);

  CipherSuiteEntry wanted{0, auth.length == 0 ? kCipherAlgorithmAny : auth.algorithm,
                          integrity.length == 0 ? kCipherAlgorithmAny : integrity.algorithm,
                          conf.length == 0 ? kCipherAlgorithmAny : conf.algorithm};
  uint8_t privilege = role;
  const uint32_t matched = CipherSuiteMgrFindMatchedCipherSuite(c.table.channelId, &wanted, &privilege);
  if (matched != kCipherSuiteOk) return refuse(static_cast<uint8_t>(matched));

  SessionSlot& setup = StartSetup(c, k, wanted, privilege, consoleId);

  SendSetupAnswer(c, kPayloadOpenSessionResponse, [&](ByteWriter& w) {
    w.U8(c.tag).U8(kRakpStatusOk).U8(privilege).U8(0).U32Le(consoleId);
    WriteSessionId(w, setup.sessionId);
    const uint8_t algorithms[] = {wanted.authentication, wanted.integrity, wanted.confidentiality};
    for (uint8_t type = kAlgorithmTypeAuthentication; type <= kAlgorithmTypeConfidentiality; ++type) {
      w.U8(type).U16Le(0).U8(kAlgorithmRecordBytes).U8(algorithms[type]).U16Le(0).U8(0);
    }
  });
  setup.state = kSlotStateSetup1;
  setup.setupStart = IPMISessionCtrlMonotonicSeconds();
  setup.expired.store(0);
  StartSetupTimer(setup);
}
