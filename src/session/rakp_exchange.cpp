// RMCP+ session setup, RAKP 1 to 4: the user and privilege RAKP 1 names and the code RAKP 2 answers with; the
// console's proof in RAKP 3, the lockout it counts towards, and RAKP 4; then activation in a free active slot.
#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "channel/channel_services.h"
#include "core/log.h"
#include "core/platform_family.h"
#include "platform/config_framework.h"
#include "platform/log_service.h"
#include "platform/network_manager.h"
#include "session/confidentiality.h"
#include "session/integrity.h"
#include "session/rakp_setup.h"
#include "user/user_info.h"
#include "user/user_lockout.h"

extern char** environ;

namespace {

constexpr uint8_t kCmmUserIndex = 0xEE;
constexpr const char kCmmUserName[] = "CMM_USER";
constexpr const char kReservedNamePrefix[] = "CYPPGJLHHC0";
constexpr uint32_t kReservedNamePrefixBytes = sizeof(kReservedNamePrefix) - 1;
constexpr uint8_t kRoleNameOnlyLookup = 0x10;
constexpr uint8_t kRoleReservedBits = 0xE0;
constexpr uint8_t kRolePrivilegeMask = 0x0F;
constexpr uint8_t kLockoutUserLimit = 13;  // users whose logins take part in lockout
constexpr uint32_t kRakp1FixedPayloadBytes = 28;
constexpr uint32_t kRakp3FixedMessageBytes = 20;

bool IsLockoutUser(uint8_t index) { return index < kLockoutUserLimit; }

void SetAttemptPending(uint8_t index, uint8_t value) {
  if (!IsLockoutUser(index)) return;
  UserLockoutState* state = UserLockoutLANState(index);
  if (state != nullptr) state->attemptPending.store(value);
}

struct Rakp1 {
  uint8_t reservedNonZero;
  std::span<const uint8_t> consoleRandom;
  uint8_t role;
  uint16_t reserved25;
  uint8_t nameLength;
  std::span<const uint8_t> name;
};

void IPMISessionCtrl20SendRAKP2(SetupContext& c, SessionSlot& setup) {
  IPMISessionCtrlGenerateRandomNum(setup.v20.bmcRandom, kRakpRandomBytes);
  uint8_t code[kRakpCodeMaxBytes] = {};
  const uint8_t codeLength = RakpAuthCodeLength(setup.v20.authAlgorithm);
  if (codeLength != 0 && !IPMISessionCtrl20CalcRAKPValue(RakpMode::kRakp2Code, c.table, setup, code)) {
    IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, kRakpInsufficientResources);
    return;
  }
  uint8_t guid[kSysGUIDBytes];
  GetChannelSysGUID(c.table.channelId, guid);
  SendSetupAnswer(c, kPayloadRakp2, [&](ByteWriter& w) {
    w.U8(c.tag).U8(kRakpStatusOk).U16Le(0).U32Le(setup.v20.consoleSessionId);
    w.Bytes(setup.v20.bmcRandom).Bytes(guid).Bytes({code, codeLength});
  });
  OPENSSL_cleanse(code, sizeof(code));
  // The code just sent lets whoever holds it test passwords: from here the setup owes a proof of the key.
  if (codeLength != 0) setup.v20.keyProofOwed = 1;
}

void Rakp1Failure(SetupContext& c, SessionSlot& setup, uint8_t status, const Rakp1& m, bool always) {
  IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, status);
  if (!always && PlatformFamilyIs(PlatformFamily::kTesk)) return;
  RakpReportLoginFailure(RakpFailure::kRakp1Client, m.name.data(), static_cast<uint32_t>(m.name.size()), c.record.peer);
}

bool StartsWithReservedName(const uint8_t name[kSessionUserNameBytes]) {
  return std::memcmp(name, kReservedNamePrefix, kReservedNamePrefixBytes) == 0;
}

bool ReservedNameAllowed(uint8_t privilege) {
  const PlatformFamily family = CurrentPlatformFamily();
  return privilege == kPrivAdministrator &&
         (family == PlatformFamily::kUnset || family == PlatformFamily::kTesk || family == PlatformFamily::kKelvane);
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
  if (wanted == 0 || !UserEnabledOn(channel, user) || UserLockoutIsLocked(user, channel) == kUserLocked) {
    return kRakpUnauthorizedRoleOrPrivilege;
  }
  if ((UserInfoGetChannelAccess(channel, user) & kAccessCallbackOnly) != 0) wanted = kPrivCallback;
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
  uint8_t key[kRakpKeyBytes] = {};

  if (RMCPIsCmmMgntPort(c.table.channelId) == kRMCPPortYes) {
    // The temporary password is taken afresh for every attempt; none received yet means no login.
    const bool named =
        m.name.size() == sizeof(kCmmUserName) - 1 && std::memcmp(name, kCmmUserName, sizeof(kCmmUserName) - 1) == 0;
    if (!named || privilege != kRakpPrivOem || !RMCPGetCmmTempPassword(key)) {
      OPENSSL_cleanse(key, sizeof(key));
      return Rakp1Failure(c, setup, kRakpUnauthorizedRoleOrPrivilege, m, false);
    }
    index = kCmmUserIndex;
  } else {
    if (privilege > setup.maxPrivilege) privilege = setup.maxPrivilege;
    const uint8_t status = ResolveUser(c, name, m.role, &index, &privilege);
    if (status != kRakpStatusOk) return Rakp1Failure(c, setup, status, m, false);
    // Never run a setup on a key that could not be read: an all-zero key is no password.
    if (UserInfoGetUserPWD(c.table.channelId, index, kRakpKeyBytes, key) != kUserPasswordCopied) {
      OPENSSL_cleanse(key, sizeof(key));
      return Rakp1Failure(c, setup, kRakpUnauthorizedRoleOrPrivilege, m, false);
    }
  }
  setup.maxPrivilege = privilege;
  std::memcpy(setup.key, key, sizeof(key));
  OPENSSL_cleanse(key, sizeof(key));
  setup.userIndex = index;
  std::memcpy(setup.v20.consoleRandom, m.consoleRandom.data(), kRakpRandomBytes);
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
  const bool same = std::memcmp(setup.v20.consoleRandom, m.consoleRandom.data(), kRakpRandomBytes) == 0 &&
                    setup.v20.requestedRole == m.role && setup.v20.userNameLength == m.nameLength &&
                    std::memcmp(setup.userName, name, sizeof(name)) == 0;
  if (!same) return Rakp1Failure(c, setup, kRakpIllegalParameter, m, true);
  IPMISessionCtrl20SendRAKP2(c, setup);
}

// One failed login of the setup's user. The count belongs to the setup, not to the user, so logins of one user
// that run side by side each count.
void CountFailedKeyProof(SessionTable& table, SessionSlot& setup, RakpFailure kind) {
  setup.v20.keyProofOwed = 0;
  if (!IsLockoutUser(setup.userIndex)) return;
  if (G_sUserLANLockoutInfo.maxFailures != 0) UserLockoutProcess(setup.userIndex, table.channelId);
  SetAttemptPending(setup.userIndex, 0);
  RakpReportLoginFailure(kind, reinterpret_cast<const uint8_t*>(setup.userName), setup.v20.userNameLength, &setup.peer);
}

uint32_t IPMISessionCtrl20VerifyRAKP3Code(SetupContext& c, SessionSlot& setup, std::span<const uint8_t> received) {
  uint8_t expected[kRakpCodeMaxBytes] = {};
  const uint8_t codeLength = RakpAuthCodeLength(setup.v20.authAlgorithm);
  // A code that could not be computed proves nothing: it counts as a mismatch.
  const bool computed = IPMISessionCtrl20CalcRAKPValue(RakpMode::kRakp3Code, c.table, setup, expected);
  const bool equal =
      computed && received.size() == codeLength && CRYPTO_memcmp(expected, received.data(), codeLength) == 0;
  OPENSSL_cleanse(expected, sizeof(expected));
  return equal ? kRakpStatusOk : kRakpInvalidIntegrityCheck;
}

bool IPMISessionCtrl20SendRAKP4(SetupContext& c, SessionSlot& setup) {
  const uint8_t algorithm = setup.v20.authAlgorithm;
  uint8_t icv[kRakpCodeMaxBytes] = {};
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
  if (!PlatformFamilyIs(PlatformFamily::kKelvane)) return;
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
    // A console that gives up after RAKP 2 has proved nothing, whatever status it gives.
    if (setup.v20.keyProofOwed != 0) CountFailedKeyProof(c.table, setup, RakpFailure::kRakp3Client);
    OPENSSL_cleanse(setup.key, sizeof(setup.key));
    std::memset(setup.v20.consoleRandom, 0, sizeof(setup.v20.consoleRandom));
    std::memset(setup.userName, 0, sizeof(setup.userName));
    setup.v20.requestedRole = 0;
    setup.v20.userNameLength = 0;
    setup.userIndex = kNoUser;
    setup.state = kSlotStateSetup1;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  }
  if (setup.v20.authAlgorithm != 0 && IPMISessionCtrl20VerifyRAKP3Code(c, setup, code) != kRakpStatusOk) {
    // Every wrong code is a password tried, also the second within one setup.
    CountFailedKeyProof(c.table, setup, RakpFailure::kRakp3Bmc);
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpInvalidIntegrityCheck);
  }
  setup.v20.keyProofOwed = 0;
  const bool cmm = RMCPIsCmmMgntPort(c.table.channelId) == kRMCPPortYes;
  // A lock that fell while this setup ran still refuses it.
  if (!cmm && IsLockoutUser(setup.userIndex) &&
      UserLockoutIsLocked(setup.userIndex, c.table.channelId) == kUserLocked) {
    setup.type = kSlotTypeFree;
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpUnauthorizedRoleOrPrivilege);
  }
  setup.privilege = cmm ? kRakpPrivOem : (setup.maxPrivilege > kPrivCallback ? kPrivUser : setup.maxPrivilege);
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
    char event[kLoginEventDataBytes] = {};
    std::memcpy(event, setup.userName, kSessionUserNameBytes);
    yvo_event_type_occurred(kLoginEventType, kEventLoginSuccess, kLoginEventDataBytes, event);
    rz_log(kSessionLogCategory, "RAKP3 good BMC, user %s\n", LogEscape(event, kSessionUserNameBytes).c_str());
  }
  ActivateSetup(c.table, setup, j);
  IPMISessionCtrlCloseTempSession(c.table.channelId, k, kCloseByCommand);
  WipeSetupSecrets(setup);
  IPMISessionCtrlRecountActive(c.table);
  IPMISessionCtrlResetInactTimer(c.table.channelId, j, G_u32SessionIdleTime);
}

}  // namespace

void RakpCountUnprovenSetup(SessionTable& table, SessionSlot& setup, uint8_t closeReason) {
  if (setup.type != kSlotTypeV20 || setup.v20.keyProofOwed == 0) return;
  const RakpFailure kind = closeReason == kCloseInactivity ? RakpFailure::kSetupTimeout : RakpFailure::kRakp3Client;
  CountFailedKeyProof(table, setup, kind);
}

void DispatchRAKP1(SetupContext& c, uint8_t k) {
  SessionSlot& setup = SetupSlot(c.table, k);
  ByteReader in(c.message.payload);
  Rakp1 m{};
  c.tag = in.U8();
  m.reservedNonZero = static_cast<uint8_t>(in.U8() | in.U8() | in.U8());
  in.Skip(sizeof(IPMISessionID));
  m.consoleRandom = in.Bytes(kRakpRandomBytes);
  m.role = in.U8();
  m.reserved25 = in.U16Le();
  m.nameLength = in.U8();
  const auto refuse = [&](uint8_t status) { IPMISessionCtrl20SendSetupError(c, setup.v20.consoleSessionId, status); };
  if (m.reservedNonZero != 0) return refuse(kRakpIllegalParameter);
  if (!in.Ok() || m.nameLength > kSessionUserNameBytes) return refuse(kRakpInvalidNameLength);
  const uint32_t length = kRakp1FixedPayloadBytes + m.nameLength;
  if (c.message.payload.size() != length || c.message.declaredLength != length) return refuse(kRakpInvalidNameLength);
  m.name = in.Bytes(m.nameLength);
  const uint8_t privilege = m.role & kRolePrivilegeMask;
  if (privilege == kPrivCallback && RakpDcmiOnlyMode()) return refuse(kRakpIllegalParameter);
  if (m.reserved25 != 0) return refuse(kRakpIllegalParameter);
  if ((m.role & kRoleReservedBits) != 0 || privilege == 0 || privilege > kRakpPrivOem) {
    return refuse(kRakpIllegalParameter);
  }
  if ((RMCPIsCmmMgntPort(c.table.channelId) == kRMCPPortYes) != (privilege == kRakpPrivOem)) {
    return refuse(kRakpInvalidRole);
  }
  if (setup.state == kSlotStateSetup1) return IPMISessionCtrl20OnRAKP1(c, k, m);
  if (setup.state == kSlotStateSetup3) return IPMISessionCtrl20OnRAKP1Again(c, k, m);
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
  if (reserved != 0) return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  const uint32_t expectedLength =
      kRakp3FixedMessageBytes + (status == kRakpStatusOk ? RakpAuthCodeLength(setup.v20.authAlgorithm) : 0);
  const uint32_t payloadLength = expectedLength - kRmcpPlusHeaderBytes;
  if (c.message.payload.size() != payloadLength || c.message.declaredLength != payloadLength) {
    return IPMISessionCtrl20SendSetupError(c, consoleId, kRakpIllegalParameter);
  }
  if (setup.state == kSlotStateSetup3) IPMISessionCtrl20OnRAKP3(c, k, status, code);
}
