// RMCP+ session setup over the eight setup slots of a channel: Open Session, RAKP 1 and 2 (user and key
// exchange code), RAKP 3 and 4 (the console's proof, the session integrity key and K1/K2), then activation in
// a free active slot. Runs on the RMCP receive thread under the channel's session semaphore.
#include "session/rakp.h"

#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "channel/channel_services.h"
#include "core/byte_io.h"
#include "core/services.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "platform/network_manager.h"
#include "platform/security_manager.h"
#include "session/cipher_suites.h"
#include "session/confidentiality.h"
#include "session/integrity.h"
#include "session/rmcpplus.h"
#include "session/session_table.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

extern char** environ;

namespace {

constexpr uint32_t kRzLogSession = 0x1000;
constexpr uint8_t kCmmUserIndex = 0xEE;
constexpr const char kCmmUserName[] = "CMM_USER";
constexpr const char kReservedNamePrefix[] = "CYPPGJLHHC0";
constexpr uint32_t kReservedNamePrefixBytes = sizeof(kReservedNamePrefix) - 1;
constexpr uint8_t kRoleNameOnlyLookup = 0x10;
constexpr uint8_t kRoleReservedBits = 0xE0;
constexpr uint8_t kRolePrivilegeMask = 0x0F;
constexpr uint8_t kPrivCallbackLevel = 1;
constexpr uint8_t kPrivUserLevel = 2;
constexpr uint8_t kPrivAdminLevel = 4;
constexpr uint8_t kPrivOemLevel = 5;
constexpr uint8_t kLockoutUserLimit = 13;  // users whose logins take part in lockout
constexpr uint32_t kOpenSessionMessageBytes = 44;
constexpr uint32_t kRakp1FixedPayloadBytes = 28;
constexpr uint32_t kRakp3FixedMessageBytes = 20;
constexpr uint32_t kSetupIdBytes = 8;  // tag, 3 bytes, managed system session ID
constexpr uint32_t kRandomBytes = 16;
constexpr uint32_t kGuidBytes = kSysGUIDBytes;
constexpr uint32_t kKeyBytes = 20;
constexpr uint32_t kSikMaxBytes = 32;
constexpr uint32_t kEventNameBytes = 128;
constexpr uint8_t kAlgorithmRecordBytes = 8;
constexpr uint8_t kAlgorithmBitsReserved = 0xC0;
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kMsPerTick = 10;
constexpr const char* kFamilyVariable = "YOR_FAMILY";
constexpr const char kK1Constant = 0x01;
constexpr const char kK2Constant = 0x02;

// The answers are built in the table's transmit area, after the room for the RMCP header.
constexpr uint32_t kReplyOffset = kRMCPHeaderBytes;
constexpr uint32_t kReplyRoom = kTransmitAreaBytes - kRMCPHeaderBytes;

const char* Family() { return std::getenv(kFamilyVariable); }
bool FamilyIs(const char* name) {
  const char* family = Family();
  return family != nullptr && std::strcmp(family, name) == 0;
}

// The parts of a session-setup datagram, read against the bytes received.
struct SetupMessage {
  uint8_t payloadType;
  std::span<const uint8_t> payload;
};

struct SetupContext {
  RMCPRecvRecord& record;
  SessionTable& table;
  SetupMessage message;
  uint8_t tag;
};

// Sends header (12 bytes) and payload written by build into the transmit area.
template <typename Build>
void SendSetupAnswer(SetupContext& c, uint8_t payloadType, Build build) {
  uint8_t* datagram = c.table.transmitArea + kReplyOffset;
  ByteWriter payload(datagram + kRmcpPlusHeaderBytes, kReplyRoom - kRmcpPlusHeaderBytes);
  build(payload);
  if (!payload.Ok()) return;
  ByteWriter header(datagram, kRmcpPlusHeaderBytes);
  header.U8(kRmcpPlusAuthType).U8(payloadType).U32Le(0).U32Le(0).U16Le(static_cast<uint16_t>(payload.Size()));
  RMCPSendIPMIMsg(c.table.channelId, c.record.peer, static_cast<uint32_t>(kRmcpPlusHeaderBytes + payload.Size()),
                  datagram);
  OPENSSL_cleanse(datagram, kReplyRoom);
}

void IPMISessionCtrl20SendSetupError(SetupContext& c, uint32_t consoleSessionId, uint8_t status) {
  uint8_t answerType = 0;
  switch (c.message.payloadType) {
    case kPayloadOpenSessionRequest:
      answerType = kPayloadOpenSessionResponse;
      break;
    case kPayloadRakp1:
      answerType = kPayloadRakp2;
      break;
    case kPayloadRakp3:
      answerType = kPayloadRakp4;
      break;
    default:
      return;
  }
  SendSetupAnswer(c, answerType, [&](ByteWriter& w) { w.U8(c.tag).U8(status).U16Le(0).U32Le(consoleSessionId); });
}

bool SessionIdEquals(const IPMISessionID& id, std::span<const uint8_t> bytes) {
  return bytes.size() == sizeof(IPMISessionID) && id.slotIndex == bytes[0] && id.counter == bytes[1] &&
         id.deviceByte == bytes[2] && id.channelId == bytes[3];
}

void WriteSessionId(ByteWriter& w, const IPMISessionID& id) {
  w.U8(id.slotIndex).U8(id.counter).U8(id.deviceByte).U8(id.channelId);
}

bool IsLockoutUser(uint8_t index) { return index < kLockoutUserLimit; }

void SetAttemptPending(uint8_t index, uint8_t value) {
  if (!IsLockoutUser(index)) return;
  UserLockoutState* state = UserLockoutLANState(index);
  if (state != nullptr) state->attemptPending.store(value);
}

bool AttemptPending(uint8_t index) {
  if (!IsLockoutUser(index)) return false;
  const UserLockoutState* state = UserLockoutLANState(index);
  return state != nullptr && state->attemptPending.load() == 1;
}

uint32_t SecondsOf(uint32_t ms) { return ms / kMsPerSecond; }

bool IPMISessionCtrl20IsSetupExpired(SetupContext& c, uint8_t k) {
  SessionSlot& setup = SetupSlot(c.table, k);
  const uint32_t age = IPMISessionCtrlMonotonicSeconds() - setup.setupStart;
  // Once the setup timer has fired the setup is over, whatever its age: the time-out handler closes it.
  if (setup.expired.load() == 0 && age <= SecondsOf(G_u32SessionSetupTime)) return false;
  IPMISessionCtrlCloseTempSession(c.table.channelId, k, kCloseByCommand);
  IPMISessionCtrl20SendSetupError(c, 0, kRakpInvalidSessionId);
  return true;
}

void WipeSetupSecrets(SessionSlot& slot) {
  OPENSSL_cleanse(slot.key, sizeof(slot.key));
  OPENSSL_cleanse(slot.v20.sik, sizeof(slot.v20.sik));
  OPENSSL_cleanse(slot.v20.k1, sizeof(slot.v20.k1));
  OPENSSL_cleanse(slot.v20.k2, sizeof(slot.v20.k2));
}

// ---- RAKP values ----

enum class RakpMode : uint8_t { kRakp2Code = 1, kRakp3Code = 2, kRakp4Icv = 3, kSik = 4 };

// HMAC keyed with the user's password: the management port's temporary password is in the slot, every other
// user's password is applied by the security manager.
bool HmacWithUserKey(SessionTable& table, const SessionSlot& slot, const uint8_t* data, uint32_t length, uint8_t* out) {
  const uint8_t algorithm = slot.v20.authAlgorithm;
  if (RMCPIsCmmMgntPort(table.channelId) != 0) {
    return IPMISessionCtrl20CalcHMAC(algorithm, data, length, slot.key, out) == 0;
  }
  const uint8_t userId = static_cast<uint8_t>(slot.userIndex + 1);
  uint16_t dataLength = static_cast<uint16_t>(length);
  return sm_getRAKPauth(algorithm, kSmKeyIsUserId, &userId, kKeyBytes, data, &dataLength, out, 0) == 0;
}

bool HmacWithKey(uint8_t algorithm, const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t length,
                 uint8_t* out) {
  uint16_t dataLength = static_cast<uint16_t>(length);
  return sm_getRAKPauth(algorithm, kSmKeyIsKey, key, keyLength, data, &dataLength, out, 0) == 0;
}

void WriteUserPart(ByteWriter& w, const SessionSlot& slot) {
  w.U8(slot.v20.requestedRole).U8(slot.v20.userNameLength);
  w.Bytes({reinterpret_cast<const uint8_t*>(slot.userName), slot.v20.userNameLength});
}

bool KgIsSet(const SessionTable& table) {
  for (uint8_t b : table.kg) {
    if (b != 0) return true;
  }
  return false;
}

// Derives K1 and K2 from the SIK, each HMAC(SIK, 20 bytes of the constant).
bool DeriveK1K2(SessionSlot& slot) {
  const uint8_t algorithm = slot.v20.authAlgorithm;
  const uint8_t sikLength = RakpAuthCodeLength(algorithm);
  uint8_t constant[kKeyBytes];
  uint8_t out[kSikMaxBytes] = {};
  std::memset(constant, kK1Constant, sizeof(constant));
  bool ok = HmacWithKey(algorithm, slot.v20.sik, sikLength, constant, sizeof(constant), out);
  std::memcpy(slot.v20.k1, out, sizeof(slot.v20.k1));
  std::memset(constant, kK2Constant, sizeof(constant));
  ok = ok && HmacWithKey(algorithm, slot.v20.sik, sikLength, constant, sizeof(constant), out);
  std::memcpy(slot.v20.k2, out, sizeof(slot.v20.k2));
  OPENSSL_cleanse(out, sizeof(out));
  return ok;
}

// Computes one RAKP value into out (32 bytes of room); false when the computation failed.
bool IPMISessionCtrl20CalcRAKPValue(RakpMode mode, SessionTable& table, SessionSlot& slot, uint8_t* out) {
  uint8_t data[4 + 4 + kRandomBytes * 2 + kGuidBytes + 2 + kSessionUserNameBytes];
  ByteWriter w(data, sizeof(data));
  uint8_t guid[kGuidBytes];
  GetChannelSysGUID(table.channelId, guid);
  bool ok = false;
  switch (mode) {
    case RakpMode::kRakp2Code:
      w.U32Le(slot.v20.consoleSessionId);
      WriteSessionId(w, slot.sessionId);
      w.Bytes(slot.v20.consoleRandom).Bytes(slot.v20.bmcRandom).Bytes(guid);
      WriteUserPart(w, slot);
      ok = w.Ok() && HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kRakp3Code:
      w.Bytes(slot.v20.bmcRandom).U32Le(slot.v20.consoleSessionId);
      WriteUserPart(w, slot);
      ok = w.Ok() && HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kRakp4Icv:
      w.Bytes(slot.v20.consoleRandom);
      WriteSessionId(w, slot.sessionId);
      w.Bytes(guid);
      ok = w.Ok() && HmacWithKey(slot.v20.authAlgorithm, slot.v20.sik, RakpAuthCodeLength(slot.v20.authAlgorithm), data,
                                 static_cast<uint32_t>(w.Size()), out);
      break;
    case RakpMode::kSik:
      w.Bytes(slot.v20.consoleRandom).Bytes(slot.v20.bmcRandom);
      WriteUserPart(w, slot);
      ok = w.Ok() &&
           (KgIsSet(table) ? HmacWithKey(slot.v20.authAlgorithm, table.kg, kKeyBytes, data,
                                         static_cast<uint32_t>(w.Size()), slot.v20.sik)
                           : HmacWithUserKey(table, slot, data, static_cast<uint32_t>(w.Size()), slot.v20.sik));
      ok = ok && DeriveK1K2(slot);
      break;
  }
  OPENSSL_cleanse(data, sizeof(data));
  return ok;
}

// ---- Open Session ----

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
  const uint32_t reserved2 = static_cast<uint32_t>(in.U16Le()) | static_cast<uint32_t>(in.U8()) << 16;
  r.reservedClear = reserved1 == 0 && reserved2 == 0 && (r.algorithm & kAlgorithmBitsReserved) == 0;
  return r;
}

uint8_t CheckOpenSessionRole(const SessionTable& table, uint8_t role) {
  if (role == kPrivCallbackLevel && RakpDcmiOnlyMode()) return kRakpIllegalParameter;
  if (role > kPrivOemLevel) return kRakpIllegalParameter;
  const bool cmm = RMCPIsCmmMgntPort(table.channelId) != 0;
  if (cmm != (role == kPrivOemLevel)) return kRakpInvalidRole;
  return kRakpStatusOk;
}

// The setup slot for a new setup: its active twin is not in use and it is free, or older than the setup time.
uint8_t TakeSetupSlot(SessionTable& table) {
  for (uint8_t k = 0; k < kSetupSlots; ++k) {
    if (table.slots[k].state == kSlotStateActive) continue;
    SessionSlot& setup = SetupSlot(table, k);
    if (setup.state == kSlotStateFree) return k;
    if (IPMISessionCtrlMonotonicSeconds() - setup.setupStart > SecondsOf(G_u32SessionSetupTime)) {
      IPMISessionCtrlCloseTempSession(table.channelId, k, kCloseByCommand);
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
  if (c.record.length != kOpenSessionMessageBytes || reserved3 != 0) return refuse(kRakpIllegalParameter);
  if (const uint8_t status = CheckOpenSessionRole(c.table, role); status != kRakpStatusOk) return refuse(status);
  if (!auth.reservedClear || !integrity.reservedClear || !conf.reservedClear) return refuse(kRakpIllegalParameter);
  if (auth.type != 0 || integrity.type != 1 || conf.type != 2) return refuse(kRakpInvalidPayloadType);
  if (consoleId == 0) return refuse(kRakpInvalidSessionId);
  if (RMCPIsCmmMgntPort(c.table.channelId) != 0) CloseCmmSessionsOfConsole(c.table, consoleId);
  // With eight sessions active no setup could ever become one: refuse now rather than after the proof.
  const uint8_t k = TakeSetupSlot(c.table);
  if (k == kNoSlot) return refuse(kRakpInsufficientResources);

  CipherSuiteEntry wanted{0, auth.length == 0 ? kCipherAlgorithmAny : auth.algorithm,
                          integrity.length == 0 ? kCipherAlgorithmAny : integrity.algorithm,
                          conf.length == 0 ? kCipherAlgorithmAny : conf.algorithm};
  uint8_t privilege = role;
  const uint32_t matched = CipherSuiteMgrFindMatchedCipherSuite(c.table.channelId, &wanted, &privilege);
  if (matched != 0) return refuse(static_cast<uint8_t>(matched));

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

  SendSetupAnswer(c, kPayloadOpenSessionResponse, [&](ByteWriter& w) {
    w.U8(c.tag).U8(kRakpStatusOk).U8(privilege).U8(0).U32Le(consoleId);
    WriteSessionId(w, setup.sessionId);
    const uint8_t algorithms[] = {wanted.authentication, wanted.integrity, wanted.confidentiality};
    for (uint8_t type = 0; type < 3; ++type) {
      w.U8(type).U16Le(0).U8(kAlgorithmRecordBytes).U8(algorithms[type]).U16Le(0).U8(0);
    }
  });
  setup.state = kSlotStateSetup1;
  setup.setupStart = IPMISessionCtrlMonotonicSeconds();
  setup.expired.store(0);
  StartSetupTimer(setup);
}

// ---- RAKP 1 and 2 ----

struct Rakp1 {
  uint8_t reservedNonZero;
  std::span<const uint8_t> consoleRandom;
  uint8_t role;
  uint16_t reserved25;
  uint8_t nameLength;
  std::span<const uint8_t> name;
};

void IPMISessionCtrl20SendRAKP2(SetupContext& c, SessionSlot& setup) {
  IPMISessionCtrlGenerateRandomNum(setup.v20.bmcRandom, kRandomBytes);
  uint8_t code[kSikMaxBytes] = {};
  const uint8_t codeLength = RakpAuthCodeLength(setup.v20.authAlgorithm);
  if (codeLength != 0 && !IPMISessionCtrl20CalcRAKPValue(RakpMode::kRakp2Code, c.table, setup, code)) {
    IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, kRakpInsufficientResources);
    return;
  }
  uint8_t guid[kGuidBytes];
  GetChannelSysGUID(c.table.channelId, guid);
  SendSetupAnswer(c, kPayloadRakp2, [&](ByteWriter& w) {
    w.U8(c.tag).U8(kRakpStatusOk).U16Le(0).U32Le(setup.v20.consoleSessionId);
    w.Bytes(setup.v20.bmcRandom).Bytes(guid).Bytes({code, codeLength});
  });
  OPENSSL_cleanse(code, sizeof(code));
}

void Rakp1Failure(SetupContext& c, SessionSlot& setup, uint8_t status, const Rakp1& m, bool always) {
  IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, status);
  if (!always && FamilyIs("tesk")) return;
  RakpReportLoginFailure(RakpFailure::kRakp1Client, m.name.data(), static_cast<uint32_t>(m.name.size()), c.record.peer);
}

bool StartsWithReservedName(const uint8_t name[kSessionUserNameBytes]) {
  return std::memcmp(name, kReservedNamePrefix, kReservedNamePrefixBytes) == 0;
}

bool ReservedNameAllowed(uint8_t privilege) {
  const char* family = Family();
  return privilege == kPrivAdminLevel &&
         (family == nullptr || std::strcmp(family, "tesk") == 0 || std::strcmp(family, "kelvane") == 0);
}

bool UserEnabledOn(uint8_t channelId, uint8_t index) {
  return (UserInfoGetEnableUserStatusAndNumber(channelId, index) & kAccessUserDisabled) == 0;
}

// The user and privilege a RAKP 1 names on an ordinary port; status 0 with *index and *privilege set.
uint8_t ResolveUser(SetupContext& c, const uint8_t name[kSessionUserNameBytes], uint8_t role, uint8_t* index,
                    uint8_t* privilege) {
  const uint8_t channel = c.table.channelId;
  const uint8_t found = static_cast<uint8_t>(UserInfoSearchByNameAndPriv(channel, name, nullptr));
  if (found == kUserNotFound) return kRakpUnauthorizedName;
  // The reserved name gets no privilege of its own: it passes the same checks as every other user.
  if (StartsWithReservedName(name) && !ReservedNameAllowed(*privilege)) return kRakpUnauthorizedRoleOrPrivilege;
  uint8_t wanted = *privilege;
  if (wanted > c.table.privilegeLimit) wanted = c.table.privilegeLimit;
  uint8_t user = found;
  if ((role & kRoleNameOnlyLookup) != 0) {
    const uint8_t limit = static_cast<uint8_t>(UserInfoGetChannelAccess(channel, found) & kAccessPrivilegeMask);
    if (limit == 0) return kRakpUnauthorizedRoleOrPrivilege;
    if (wanted > limit) wanted = limit;
  } else {
    user = static_cast<uint8_t>(UserInfoSearchByNameAndPriv(channel, name, &wanted));
    if (user == kUserNotFound) return kRakpUnauthorizedRoleOrPrivilege;
  }
  if (wanted == 0 || !UserEnabledOn(channel, user) || UserLockoutIsLocked(user, channel) != 0) {
    return kRakpUnauthorizedRoleOrPrivilege;
  }
  if ((UserInfoGetChannelAccess(channel, user) & kAccessCallbackOnly) != 0) wanted = kPrivCallbackLevel;
  *index = user;
  *privilege = wanted;
  return kRakpStatusOk;
}

void IPMISessionCtrl20OnRAKP1(SetupContext& c, uint8_t k, const Rakp1& m) {
  if (IPMISessionCtrl20IsSetupExpired(c, k)) return;
  SessionSlot& setup = SetupSlot(c.table, k);
  uint8_t name[kSessionUserNameBytes] = {};
  std::memcpy(name, m.name.data(), m.name.size());
  uint8_t privilege = m.role & kRolePrivilegeMask;
  uint8_t index = kNoUser;
  uint8_t key[kKeyBytes] = {};

  if (RMCPIsCmmMgntPort(c.table.channelId) != 0) {
    // The temporary password is taken afresh for every attempt; none received yet means no login.
    const bool named =
        m.name.size() == sizeof(kCmmUserName) - 1 && std::memcmp(name, kCmmUserName, sizeof(kCmmUserName) - 1) == 0;
    if (!named || privilege != kPrivOemLevel || !RMCPGetCmmTempPassword(key)) {
      OPENSSL_cleanse(key, sizeof(key));
      return Rakp1Failure(c, setup, kRakpUnauthorizedRoleOrPrivilege, m, false);
    }
    index = kCmmUserIndex;
  } else {
    if (privilege > setup.maxPrivilege) privilege = setup.maxPrivilege;
    const uint8_t status = ResolveUser(c, name, m.role, &index, &privilege);
    if (status != kRakpStatusOk) return Rakp1Failure(c, setup, status, m, false);
    // Never run a setup on a key that could not be read: an all-zero key is no password.
    if (UserInfoGetUserPWD(c.table.channelId, index, kKeyBytes, key) != 0) {
      OPENSSL_cleanse(key, sizeof(key));
      return Rakp1Failure(c, setup, kRakpUnauthorizedRoleOrPrivilege, m, false);
    }
  }
  setup.maxPrivilege = privilege;
  std::memcpy(setup.key, key, sizeof(key));
  OPENSSL_cleanse(key, sizeof(key));
  setup.userIndex = index;
  std::memcpy(setup.v20.consoleRandom, m.consoleRandom.data(), kRandomBytes);
  setup.v20.requestedRole = m.role;
  setup.v20.userNameLength = m.nameLength;
  setup.peer = *c.record.peer;
  std::memcpy(setup.userName, name, sizeof(name));
  SetAttemptPending(index, 1);
  IPMISessionCtrl20SendRAKP2(c, setup);
  setup.state = kSlotStateSetup3;
}

void IPMISessionCtrl20OnRAKP1Again(SetupContext& c, uint8_t k, const Rakp1& m) {
  SessionSlot& setup = SetupSlot(c.table, k);
  uint8_t name[kSessionUserNameBytes] = {};
  std::memcpy(name, m.name.data(), m.name.size());
  const bool same = std::memcmp(setup.v20.consoleRandom, m.consoleRandom.data(), kRandomBytes) == 0 &&
                    setup.v20.requestedRole == m.role && setup.v20.userNameLength == m.nameLength &&
                    std::memcmp(setup.userName, name, sizeof(name)) == 0;
  if (!same) return Rakp1Failure(c, setup, kRakpIllegalParameter, m, true);
  IPMISessionCtrl20SendRAKP2(c, setup);
}

void DispatchRAKP1(SetupContext& c, uint8_t k) {
  SessionSlot& setup = SetupSlot(c.table, k);
  ByteReader in(c.message.payload);
  Rakp1 m{};
  c.tag = in.U8();
  m.reservedNonZero = static_cast<uint8_t>(in.U8() | in.U8() | in.U8());
  in.Skip(sizeof(IPMISessionID));
  m.consoleRandom = in.Bytes(kRandomBytes);
  m.role = in.U8();
  m.reserved25 = in.U16Le();
  m.nameLength = in.U8();
  const auto refuse = [&](uint8_t status) { IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, status); };
  if (m.reservedNonZero != 0) return refuse(kRakpIllegalParameter);
  if (!in.Ok() || m.nameLength > kSessionUserNameBytes) return refuse(kRakpInvalidNameLength);
  if (c.message.payload.size() != kRakp1FixedPayloadBytes + m.nameLength) return refuse(kRakpInvalidNameLength);
  m.name = in.Bytes(m.nameLength);
  const uint8_t privilege = m.role & kRolePrivilegeMask;
  if (privilege == kPrivCallbackLevel && RakpDcmiOnlyMode()) return refuse(kRakpIllegalParameter);
  if (m.reserved25 != 0) return refuse(kRakpIllegalParameter);
  if ((m.role & kRoleReservedBits) != 0 || privilege == 0 || privilege > kPrivOemLevel) {
    return refuse(kRakpIllegalParameter);
  }
  if ((RMCPIsCmmMgntPort(c.table.channelId) != 0) != (privilege == kPrivOemLevel)) return refuse(kRakpInvalidRole);
  if (setup.state == kSlotStateSetup1) return IPMISessionCtrl20OnRAKP1(c, k, m);
  if (setup.state == kSlotStateSetup3) return IPMISessionCtrl20OnRAKP1Again(c, k, m);
}

// ---- RAKP 3 and 4 ----

void CountRakp3Failure(SetupContext& c, SessionSlot& setup, RakpFailure kind) {
  if (!IsLockoutUser(setup.userIndex) || !AttemptPending(setup.userIndex)) return;
  if (G_sUserLANLockoutInfo.maxFailures != 0) UserLockoutProcess(setup.userIndex, c.table.channelId);
  // One setup counts once, whether the console gives up or proves a wrong key, or the setup times out.
  SetAttemptPending(setup.userIndex, 0);
  setup.type = kSlotTypeFree;
  RakpReportLoginFailure(kind, reinterpret_cast<const uint8_t*>(setup.userName), setup.v20.userNameLength, &setup.peer);
}

uint32_t IPMISessionCtrl20VerifyRAKP3Code(SetupContext& c, SessionSlot& setup, std::span<const uint8_t> received) {
  uint8_t expected[kSikMaxBytes] = {};
  const uint8_t codeLength = RakpAuthCodeLength(setup.v20.authAlgorithm);
  // A code that could not be computed proves nothing: it counts as a mismatch.
  const bool computed = IPMISessionCtrl20CalcRAKPValue(RakpMode::kRakp3Code, c.table, setup, expected);
  const bool equal =
      computed && received.size() == codeLength && CRYPTO_memcmp(expected, received.data(), codeLength) == 0;
  OPENSSL_cleanse(expected, sizeof(expected));
  return equal ? 0 : kRakpInvalidIntegrityCheck;
}

bool IPMISessionCtrl20SendRAKP4(SetupContext& c, SessionSlot& setup) {
  const uint8_t algorithm = setup.v20.authAlgorithm;
  uint8_t icv[kSikMaxBytes] = {};
  uint8_t icvLength = 0;
  if (algorithm != 0) {
    if (!IPMISessionCtrl20CalcRAKPValue(RakpMode::kSik, c.table, setup, icv)) return false;
    if (!IPMISessionCtrl20CalcRAKPValue(RakpMode::kRakp4Icv, c.table, setup, icv)) return false;
    icvLength = IntegrityCodeLength(algorithm == 1 ? kIntegrityHmacSha1_96 : kIntegrityHmacMd5_128);
  }
  SendSetupAnswer(c, kPayloadRakp4, [&](ByteWriter& w) {
    w.U8(c.tag).U8(kRakpStatusOk).U16Le(0).U32Le(setup.v20.consoleSessionId).Bytes({icv, icvLength});
  });
  OPENSSL_cleanse(icv, sizeof(icv));
  return true;
}

void IPMISessionCtrl20CmmFailoverArp() {
  uint32_t occurred = 0;
  if (yvo_config_get_int("cmm_failover_occurred", &occurred) == 0 || occurred == 0) return;
  if (!FamilyIs("kelvane")) return;
  static NetIfConfig config;
  std::memset(&config, 0, sizeof(config));
  if (qorv_porlux_ifconfget(1, &config) == 0) {
    char ifName[sizeof(config.ifName) + 1] = {};
    std::memcpy(ifName, config.ifName, sizeof(config.ifName));
    char address[sizeof(config.ipv4Address) + 1] = {};
    std::memcpy(address, config.ipv4Address, sizeof(config.ipv4Address));
    char tool[] = "/usr/sbin/send_gratuitous_arp.sh";
    char* argv[] = {tool, ifName, address, nullptr};
    pid_t child = 0;
    posix_spawn(&child, tool, nullptr, nullptr, argv, environ);
  }
  yvo_config_set_int("cmm_failover_occurred", 0, 1);
}

// Copies the finished setup into active slot j, which keeps its own slot index, timer and session event.
void ActivateSetup(SessionTable& table, SessionSlot& setup, uint8_t j) {
  SessionSlot& active = table.slots[j];
  active.type = kSlotTypeV20;
  active.state = kSlotStateActive;
  active.userIndex = setup.userIndex;
  std::memcpy(active.userName, setup.userName, sizeof(active.userName));
  std::memcpy(active.key, setup.key, sizeof(active.key));
  active.sessionId = setup.sessionId;
  active.peer = setup.peer;
  active.maxPrivilege = setup.maxPrivilege;
  active.privilege = setup.privilege;
  active.expired.store(0);
  active.setupStart = setup.setupStart;
  active.lastActivity = setup.lastActivity;
  active.v15 = setup.v15;
  active.v20 = setup.v20;
}

void IPMISessionCtrl20OnRAKP3(SetupContext& c, uint8_t k, uint8_t status, std::span<const uint8_t> code) {
  if (IPMISessionCtrl20IsSetupExpired(c, k)) return;
  SessionSlot& setup = SetupSlot(c.table, k);
  const uint32_t consoleId = setup.v20.consoleSessionId;
  if (status != kRakpStatusOk) {
    if (status == kRakpInvalidIntegrityCheck) CountRakp3Failure(c, setup, RakpFailure::kRakp3Client);
    OPENSSL_cleanse(setup.key, sizeof(setup.key));
    std::memset(setup.v20.consoleRandom, 0, sizeof(setup.v20.consoleRandom));
    std::memset(setup.userName, 0, sizeof(setup.userName));
    setup.v20.requestedRole = 0;
    setup.v20.userNameLength = 0;
    setup.userIndex = kNoUser;
    setup.state = kSlotStateSetup1;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  }
  if (setup.v20.authAlgorithm != 0 && IPMISessionCtrl20VerifyRAKP3Code(c, setup, code) != 0) {
    CountRakp3Failure(c, setup, RakpFailure::kRakp3Bmc);
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpInvalidIntegrityCheck);
  }
  const bool cmm = RMCPIsCmmMgntPort(c.table.channelId) != 0;
  // A lock that fell while this setup ran still refuses it.
  if (!cmm && IsLockoutUser(setup.userIndex) && UserLockoutIsLocked(setup.userIndex, c.table.channelId) != 0) {
    setup.type = kSlotTypeFree;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpUnauthorizedRoleOrPrivilege);
  }
  setup.privilege =
      cmm ? kPrivOemLevel : (setup.maxPrivilege > kPrivCallbackLevel ? kPrivUserLevel : setup.maxPrivilege);
  IPMISessionCtrl20EncryptParamInit(setup.v20.confidentialityAlgorithm, setup);
  setup.peer = *c.record.peer;
  setup.v20.ipmiMessagingAllowed =
      (UserInfoGetChannelAccess(c.table.channelId, setup.userIndex) & kAccessIpmiMessaging) != 0 ? 1 : 0;
  setup.v20.outboundAuthSeq = 1;
  setup.v20.outboundUnauthSeq = 1;
  IPMISessionCtrlInitSessionSeqNo(0xFFFFFFFFu, &setup.v20.inboundAuthWindow);
  IPMISessionCtrlInitSessionSeqNo(0xFFFFFFFFu, &setup.v20.inboundUnauthWindow);

  const uint8_t j = IPMISessionCtrlFindFreeSessionSlot(c.table.channelId);
  if (j == kNoSlot) {
    setup.type = kSlotTypeFree;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpInsufficientResources);
  }
  if (!IPMISessionCtrl20SendRAKP4(c, setup)) {
    setup.type = kSlotTypeFree;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpInsufficientResources);
  }
  IPMISessionCtrl20CmmFailoverArp();
  _lx_TimerDeactivate(&setup.timer);
  setup.expired.store(0);
  if (IsLockoutUser(setup.userIndex)) {
    UserLockoutLoginSucceeded(setup.userIndex, c.table.channelId);
    char event[kEventNameBytes] = {};
    std::memcpy(event, setup.userName, kSessionUserNameBytes);
    yvo_event_type_occurred(4, "event_login_success", kEventNameBytes, event);
    rz_log(kRzLogSession, "RAKP3 good BMC, user %s\n", event);
  }
  ActivateSetup(c.table, setup, j);
  IPMISessionCtrlCloseTempSession(c.table.channelId, k, kCloseByCommand);
  WipeSetupSecrets(setup);
  IPMISessionCtrlRecountActive(c.table);
  IPMISessionCtrlResetInactTimer(c.table.channelId, j, G_u32SessionIdleTime);
}

void DispatchRAKP3(SetupContext& c, uint8_t k) {
  SessionSlot& setup = SetupSlot(c.table, k);
  ByteReader in(c.message.payload);
  c.tag = in.U8();
  const uint8_t status = in.U8();
  const uint16_t reserved = in.U16Le();
  in.Skip(sizeof(IPMISessionID));
  const std::span<const uint8_t> code = in.Rest();
  const uint32_t consoleId = setup.v20.consoleSessionId;
  if (reserved != 0 || c.message.payload.size() < kSetupIdBytes) {
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  }
  const uint32_t expectedLength =
      kRakp3FixedMessageBytes + (status == kRakpStatusOk ? RakpAuthCodeLength(setup.v20.authAlgorithm) : 0);
  if (kRmcpPlusHeaderBytes + c.message.payload.size() != expectedLength) {
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  }
  if (setup.state == kSlotStateSetup3) IPMISessionCtrl20OnRAKP3(c, k, status, code);
}

// The setup slot a RAKP message names by its managed system session ID, or kNoSlot.
uint8_t NamedSetupSlot(SessionTable& table, std::span<const uint8_t> payload) {
  ByteReader in(payload);
  in.Skip(4);
  const std::span<const uint8_t> id = in.Bytes(sizeof(IPMISessionID));
  if (!in.Ok() || id[0] >= kSetupSlots) return kNoSlot;
  const SessionSlot& setup = SetupSlot(table, id[0]);
  if (setup.state == kSlotStateFree || !SessionIdEquals(setup.sessionId, id)) return kNoSlot;
  return id[0];
}

}  // namespace

uint8_t RakpAuthCodeLength(uint8_t algorithm) {
  constexpr uint8_t kLengths[] = {0, 20, 16, 32};
  return algorithm < sizeof(kLengths) ? kLengths[algorithm] : 0;
}

uint32_t IPMISessionCtrl20CalcHMAC(uint8_t algorithm, const uint8_t* data, uint32_t length, const uint8_t key[20],
                                   uint8_t* out) {
  switch (algorithm) {
    case kSmHmacSha1:
      return hmac_SHA1(data, length, key, kKeyBytes, out) == 0 ? 0 : 1;
    case kSmHmacMd5:
      return hmac_md5_sm(data, length, key, kKeyBytes, out) == 0 ? 0 : 1;
    case kSmHmacSha256:
      return hmac_SHA256(data, length, key, kKeyBytes, out) == 0 ? 0 : 1;
    default:
      return 1;
  }
}

void IPMISessionCtrl20SessionSetupSM(RMCPRecvRecord* record) {
  SessionTable* table = SessionTableOf(record->channelId);
  if (table == nullptr) return;
  ByteReader in(record->data, record->length);
  in.Skip(1);
  const uint8_t payloadType = in.U8();
  in.Skip(8);
  const uint16_t payloadLength = in.U16Le();
  // Every length below is the one received; a header that claims another is not a setup message of ours.
  if (!in.Ok() || payloadLength != in.Remaining()) return;
  SetupContext c{*record, *table, {payloadType, in.Rest()}, 0};
  if (payloadType == kPayloadOpenSessionRequest) return OnOpenSession(c);
  if (payloadType != kPayloadRakp1 && payloadType != kPayloadRakp3) return;
  if (c.message.payload.size() < kSetupIdBytes) return;
  c.tag = c.message.payload[0];
  const uint8_t k = NamedSetupSlot(*table, c.message.payload);
  if (k == kNoSlot) return IPMISessionCtrl20SendSetupError(c, 0, kRakpInvalidSessionId);
  if (payloadType == kPayloadRakp1) return DispatchRAKP1(c, k);
  DispatchRAKP3(c, k);
}
