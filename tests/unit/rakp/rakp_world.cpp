// The RMCP+ tests' world: the LAN world of the session tests with the real RMCP+ layers, the user table over
// the security manager, and a console that does its half of the RAKP exchange independently of the BMC.
#include "rakp_world.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "ipmistack/channel.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "ipmistack/user.h"
#include "services/security_manager.h"
#include "session/cipher_suites.h"
#include "session/payload_manager.h"
#include "session/rakp.h"
#include "session/rmcpplus.h"
#include "session/session_access.h"
#include "session/session_table.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world_impl.h"
#include "user/user_info.h"

// The library is an archive and the session service reaches these layers only through its own calls: naming
// them here pulls the real RMCP+ layer, session setup, session data access and payload manager in whole.
[[maybe_unused]] const void* const g_realLayers[] = {
    reinterpret_cast<const void*>(&IPMISessionCtrl20SessionSetupSM),
    reinterpret_cast<const void*>(&IPMISessionCtrlSendPayloadData),
    reinterpret_cast<const void*>(&IPMISessionCtrlGetChannelAuthCap),
    reinterpret_cast<const void*>(&PayloadMgrInit),
};

namespace {

constexpr uint16_t kNvramUnits = 64;
const PSRegisterEntry kPSRows[] = {{RegisterUserInfoPSID, 1}, {nullptr, 0}};
constexpr uint8_t kAdminAccess = 0x14;     // IPMI messaging, administrator
constexpr uint8_t kDisabledAccess = 0x94;  // the same, disabled
constexpr uint8_t kNoAccess = 0x00;
constexpr uint8_t kPasswordBytes = 20;
uint8_t g_channelPriv[kCipherSuiteStandardRows];

uint8_t Checksum(const uint8_t* bytes, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

void AddAccount(uint8_t id, const char* name, const char* password, uint8_t enabled) {
  UserAccountRecord account{};
  account.userId = id;
  std::strncpy(account.name, name, sizeof account.name - 1);
  std::strncpy(account.password, password, sizeof account.password - 1);
  account.roles = kSmRoleAdministrator;
  account.enabled = enabled;
  ignore_passwd_checking = 1;
  ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  ignore_passwd_checking = 0;
}

void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const Bytes& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in.at(at + i)) << (8 * i);
  return v;
}

Bytes HmacSha1(const Bytes& key, const Bytes& data) {
  Bytes out(20);
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length);
  return out;
}

Bytes PaddedPassword(const std::string& password) {
  Bytes key(kPasswordBytes, 0);
  std::memcpy(key.data(), password.data(), std::min(password.size(), key.size()));
  return key;
}

template <size_t N>
void Append(Bytes& out, const std::array<uint8_t, N>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

void StartRakpWorld() {
  static bool started = false;
  if (started) return;
  started = true;
  StartLanWorld();
  ASSERT_EQ(ChannelAccessControlInit(), 0);
  ASSERT_EQ(DefaultTableInit(), 0u);
  ASSERT_TRUE(security::Open(security::kStateFolder));
  UseMemoryNvram(kNvramUnits);
  ASSERT_EQ(StartStorageWith(kPSRows), 0u);
  ASSERT_EQ(WithoutLeakCheck([] { return UserInfoInit(); }), 0u);
  AddAccount(kAdminId, kAdminName, kAdminPassword, 1);
  AddAccount(kReservedDisabledId, kReservedDisabledName, kReservedPassword, 0);
  AddAccount(kReservedNoAccessId, kReservedNoAccessName, kReservedPassword, 1);
  UserInfoInitUserTable(0);
  G_sUserTable.records[kAdminId - 1].access[kChannelMain] = kAdminAccess;
  G_sUserTable.records[kReservedDisabledId - 1].access[kChannelMain] = kDisabledAccess;
  G_sUserTable.records[kReservedNoAccessId - 1].access[kChannelMain] = kNoAccess;
  G_sUserLANLockoutInfo = {};
  ASSERT_EQ(PayloadMgrInit(), 0);
  ASSERT_EQ(CipherSuiteMgrInit(), 0u);
  std::memset(g_channelPriv, 4, sizeof g_channelPriv);
  ASSERT_EQ(CipherSuiteMgrRegisterChannelPriv(kChannelMain, g_channelPriv), 0u);
}

Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, const Bytes& data) {
  Bytes out{0x20, static_cast<uint8_t>(netFn << 2), 0};
  out[2] = Checksum(out.data(), 2);
  out.push_back(0x81);
  out.push_back(0x04);  // sequence 1, LUN 0
  out.push_back(cmd);
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(Checksum(out.data() + 3, out.size() - 3));
  return out;
}

void PlusConsole::SendRaw(const Bytes& afterRmcpHeader) {
  console_.SendTo(kPortOf[0], RmcpDatagram(0xFF, 0x07, afterRmcpHeader));
}

void PlusConsole::SendSetup(uint8_t payloadType, const Bytes& payload) {
  Bytes body{kRmcpPlusAuthType, payloadType};
  PutU32(body, 0);
  PutU32(body, 0);
  body.push_back(static_cast<uint8_t>(payload.size()));
  body.push_back(static_cast<uint8_t>(payload.size() >> 8));
  body.insert(body.end(), payload.begin(), payload.end());
  SendRaw(body);
}

std::optional<PlusDatagram> PlusConsole::Receive() {
  const std::optional<Bytes> datagram = console_.Receive(std::chrono::milliseconds(2000));
  if (!datagram || datagram->size() < 4 + 12 || (*datagram)[3] != 0x07 || (*datagram)[4] != 0x06) {
    return std::nullopt;
  }
  PlusDatagram d{};
  d.whole.assign(datagram->begin() + 4, datagram->end());
  d.payloadType = d.whole[1];
  d.sessionId = GetU32(d.whole, 2);
  d.sequence = GetU32(d.whole, 6);
  const size_t length = d.whole[10] | static_cast<size_t>(d.whole[11]) << 8;
  if (d.whole.size() < 12 + length) return std::nullopt;
  d.payload.assign(d.whole.begin() + 12, d.whole.begin() + 12 + static_cast<long>(length));
  return d;
}

bool PlusConsole::Settled() {
  constexpr uint8_t kTag = 0x5D;
  console_.SendTo(kPortOf[0], AsfPing(kTag));
  const std::optional<Bytes> reply = console_.Receive(std::chrono::milliseconds(2000));
  return reply && reply->size() == 28 && (*reply)[8] == 0x40 && (*reply)[9] == kTag;
}

std::optional<uint8_t> PlusConsole::Open(uint8_t role, uint8_t auth, uint8_t integrity, uint8_t conf) {
  ++tag_;
  Bytes payload{tag_, role, 0, 0};
  PutU32(payload, consoleSessionId_);
  const uint8_t algorithms[] = {auth, integrity, conf};
  for (uint8_t type = 0; type < 3; ++type) {
    payload.insert(payload.end(), {type, 0, 0, 8, algorithms[type], 0, 0, 0});
  }
  SendSetup(kPayloadOpenSessionRequest, payload);
  const std::optional<PlusDatagram> answer = Receive();
  if (!answer || answer->payloadType != kPayloadOpenSessionResponse || answer->payload.size() < 8) return std::nullopt;
  if (answer->payload[1] == kRakpStatusOk && answer->payload.size() == 36) {
    maxPrivilege = answer->payload[2];
    bmcSessionId = GetU32(answer->payload, 8);
  }
  return answer->payload[1];
}

Bytes PlusConsole::UserPart() const {
  Bytes out{role_, static_cast<uint8_t>(name_.size())};
  out.insert(out.end(), name_.begin(), name_.end());
  return out;
}

std::optional<uint8_t> PlusConsole::Rakp1(const std::string& name, uint8_t role, const std::string& password) {
  ++tag_;
  name_ = name;
  role_ = role;
  RAND_bytes(consoleRandom_.data(), static_cast<int>(consoleRandom_.size()));
  Bytes payload{tag_, 0, 0, 0};
  PutU32(payload, bmcSessionId);
  Append(payload, consoleRandom_);
  payload.insert(payload.end(), {role, 0, 0, static_cast<uint8_t>(name.size())});
  payload.insert(payload.end(), name.begin(), name.end());
  SendSetup(kPayloadRakp1, payload);
  const std::optional<PlusDatagram> answer = Receive();
  if (!answer || answer->payloadType != kPayloadRakp2 || answer->payload.size() < 8) return std::nullopt;
  rakp2CodeMatched = false;
  if (answer->payload[1] != kRakpStatusOk) return answer->payload[1];
  if (answer->payload.size() != 40 + 20) return std::nullopt;
  std::copy_n(answer->payload.begin() + 8, 16, bmcRandom_.begin());
  std::copy_n(answer->payload.begin() + 24, 16, guid_.begin());
  Bytes covered;
  PutU32(covered, consoleSessionId_);
  PutU32(covered, bmcSessionId);
  Append(covered, consoleRandom_);
  Append(covered, bmcRandom_);
  Append(covered, guid_);
  const Bytes user = UserPart();
  covered.insert(covered.end(), user.begin(), user.end());
  const Bytes expected = HmacSha1(PaddedPassword(password), covered);
  rakp2CodeMatched = std::equal(expected.begin(), expected.end(), answer->payload.begin() + 40);
  return answer->payload[1];
}

std::optional<uint8_t> PlusConsole::Rakp3(uint8_t status, const std::string& password, bool sendCode) {
  ++tag_;
  Bytes payload{tag_, status, 0, 0};
  PutU32(payload, bmcSessionId);
  const Bytes user = UserPart();
  if (sendCode) {
    Bytes covered(bmcRandom_.begin(), bmcRandom_.end());
    PutU32(covered, consoleSessionId_);
    covered.insert(covered.end(), user.begin(), user.end());
    const Bytes code = HmacSha1(PaddedPassword(password), covered);
    payload.insert(payload.end(), code.begin(), code.end());
  }
  SendSetup(kPayloadRakp3, payload);
  const std::optional<PlusDatagram> answer = Receive();
  if (!answer || answer->payloadType != kPayloadRakp4 || answer->payload.size() < 8) return std::nullopt;
  rakp4IcvMatched = false;
  if (answer->payload[1] != kRakpStatusOk) return answer->payload[1];
  Bytes sikInput(consoleRandom_.begin(), consoleRandom_.end());
  Append(sikInput, bmcRandom_);
  sikInput.insert(sikInput.end(), user.begin(), user.end());
  sik_ = HmacSha1(PaddedPassword(password), sikInput);
  k1_ = HmacSha1(sik_, Bytes(20, 0x01));
  Bytes icvInput(consoleRandom_.begin(), consoleRandom_.end());
  PutU32(icvInput, bmcSessionId);
  Append(icvInput, guid_);
  const Bytes icv = HmacSha1(sik_, icvInput);
  rakp4IcvMatched =
      answer->payload.size() == 8 + 12 && std::equal(icv.begin(), icv.begin() + 12, answer->payload.begin() + 8);
  sequence_ = 0;
  return answer->payload[1];
}

bool PlusConsole::Login() {
  return Open(0, 1, 1, 0) == kRakpStatusOk && Rakp1(kAdminName, 0x04, kAdminPassword) == kRakpStatusOk &&
         rakp2CodeMatched && Rakp3(kRakpStatusOk, kAdminPassword) == kRakpStatusOk && rakp4IcvMatched;
}

void PlusConsole::SendInSession(const Bytes& ipmb, std::optional<uint32_t> sequence, bool corrupt) {
  const uint32_t number = sequence ? *sequence : ++sequence_;
  Bytes body{kRmcpPlusAuthType, kPayloadTypeAuthenticated};
  PutU32(body, bmcSessionId);
  PutU32(body, number);
  body.push_back(static_cast<uint8_t>(ipmb.size()));
  body.push_back(0);
  body.insert(body.end(), ipmb.begin(), ipmb.end());
  const size_t beforePad = body.size();
  while ((body.size() + 2) % 4 != 0) body.push_back(0xFF);
  body.push_back(static_cast<uint8_t>(body.size() - beforePad));
  body.push_back(0x07);
  const Bytes code = HmacSha1(k1_, body);
  body.insert(body.end(), code.begin(), code.begin() + 12);
  if (corrupt) body[12] ^= 0x01;
  SendRaw(body);
}

std::optional<Bytes> PlusConsole::ReceiveInSession() {
  const std::optional<PlusDatagram> answer = Receive();
  if (!answer || answer->payloadType != kPayloadTypeAuthenticated || answer->sessionId != consoleSessionId_) {
    return std::nullopt;
  }
  const Bytes& whole = answer->whole;
  if (whole.size() < 12 + answer->payload.size() + 2 + 12) return std::nullopt;
  const Bytes covered(whole.begin(), whole.end() - 12);
  const Bytes code = HmacSha1(k1_, covered);
  if (CRYPTO_memcmp(code.data(), whole.data() + whole.size() - 12, 12) != 0) return std::nullopt;
  return answer->payload;
}
