// The v1.5 tests' world: the LAN world of the session tests, the user table over the security manager, and
// the console's side of IPMI v1.5.
#include "v15_world.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>

#include "ipmistack/channel.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "ipmistack/user.h"
#include "services/security_manager.h"
#include "services/software_messages.h"
#include "session/payload_manager.h"
#include "session/session_access.h"
#include "session/session_table.h"
#include "session/v15_internal.h"
#include "support/leak_exempt.h"
#include "support/memory_nvram.h"
#include "unit/session/datagrams.h"
#include "unit/session/lan_world_impl.h"
#include "user/user_info.h"

namespace {

constexpr uint16_t kNvramUnits = 64;
// The user information is the only record registered; the null row ends the table.
const PSRegisterEntry kPSRows[] = {{RegisterUserInfoPSID, 1}, {nullptr, 0}};
// MD5 and password at user, operator and administrator level.
constexpr uint8_t kEnables[5] = {0x00, 0x14, 0x14, 0x14, 0x00};
constexpr uint8_t kAdminAccess = 0x14;  // IPMI messaging, administrator

// The result is the two's complement of the sum, so that the bytes and their checksum add up to 0
// modulo 256. For 0x20 and 0x18 the sum is 0x38 and the checksum 0xC8.
uint8_t Checksum(const uint8_t* bytes, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace

std::vector<uint32_t> SoftwareMessages() { return board::RecentSoftwareMessages(); }
void ClearSoftwareMessages() { board::ForgetSoftwareMessages(); }

// The body runs once per process, and the tests of the program share what it builds. The flag is
// set before the work, so a start that fails part way is not tried again. Slots, messages and
// lockout settings changed by a test are not restored here.
void StartV15World() {
  static bool started = false;
  if (started) return;
  started = true;
  StartLanWorld();
  ASSERT_EQ(ChannelAccessControlInit(), 0);  // data access asks only enabled channels
  ASSERT_EQ(DefaultTableInit(), 0u);
  ASSERT_TRUE(security::Open(security::kStateFolder));
  // The memory NVRAM is put in place before storage starts, and storage before the user
  // information that is kept in it.
  UseMemoryNvram(kNvramUnits);
  ASSERT_EQ(StartStorageWith(kPSRows), 0u);
  ASSERT_EQ(WithoutLeakCheck([] { return UserInfoInit(); }), 0u);
  UserAccountRecord account{};
  account.userId = kAdminId;
  // The record starts zeroed and at most size - 1 bytes are copied, so a terminator always
  // remains.
  std::strncpy(account.name, kAdminName, sizeof account.name - 1);
  std::strncpy(account.password, kAdminPassword, sizeof account.password - 1);
  account.roles = kSmRoleAdministrator;
  account.enabled = 1;
  // The global is raised for this one store and lowered right after it, so later stores run with
  // it at 0.
  ignore_passwd_checking = 1;
  ASSERT_EQ(sm_setUserPW_sData(&account, nullptr), kSmOk);
  ignore_passwd_checking = 0;
  // The table is filled after the account has been stored, so that it picks the account up. The
  // channel access is then written straight into the record, at index kAdminId - 1.
  UserInfoInitUserTable(0);
  G_sUserTable.records[kAdminId - 1].access[kChannelMain] = kAdminAccess;
  G_sUserLANLockoutInfo = {};
  ASSERT_EQ(IPMISessionCtrlSetAuthTypeEnables(kChannelMain, kEnables), 0u);
}

// For the straight password the code is the padded password itself. Otherwise it is MD5 over
// password, session ID, message, sequence and password again, so changing any of these changes the
// code.
std::array<uint8_t, 16> ConsoleAuthCode(uint8_t authType, const std::string& password, const SessionId& id,
                                        const Bytes& message, uint32_t sequence) {
  std::array<uint8_t, 16> padded{};
  // Passwords shorter than 16 bytes are padded with zeros, longer ones cut to 16.
  std::memcpy(padded.data(), password.data(), std::min(password.size(), padded.size()));
  if (authType == kAuthPassword) return padded;
  Bytes input(padded.begin(), padded.end());
  input.insert(input.end(), id.begin(), id.end());
  input.insert(input.end(), message.begin(), message.end());
  // The sequence is hashed low byte first, the order in which Send writes it.
  for (int i = 0; i < 4; ++i) input.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
  input.insert(input.end(), padded.begin(), padded.end());
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr), 1);
  return digest;
}

Bytes IpmbRequest(uint8_t netFn, uint8_t cmd, const Bytes& data, uint8_t rqSeq, uint8_t rqLun) {
  // 0x20 is the BMC's address. The network function is shifted above the two LUN bits, so 0x06
  // becomes 0x18.
  Bytes out{0x20, static_cast<uint8_t>(netFn << 2), 0};
  out[2] = Checksum(out.data(), 2);
  out.push_back(0x81);
  // The request number sits above the two LUN bits: rqSeq 1 with rqLun 1 gives 0x05.
  out.push_back(static_cast<uint8_t>(rqSeq << 2 | rqLun));
  out.push_back(cmd);
  out.insert(out.end(), data.begin(), data.end());
  // The first checksum covers the two header bytes only; this one covers everything from the
  // requester's address at offset 3 to the end of the data.
  out.push_back(Checksum(out.data() + 3, out.size() - 3));
  return out;
}

// Builds type, sequence, session ID, the code if there is one, a length byte and the message. A
// caller can pass its own code to replace the computed one; with kAuthNone neither is sent.
void V15Console::Send(uint8_t authType, uint32_t sequence, const SessionId& id, const Bytes& message,
                      const std::string& password, const std::optional<std::array<uint8_t, 16>>& code) {
  Bytes body{authType};
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
  body.insert(body.end(), id.begin(), id.end());
  if (authType != kAuthNone) {
    const std::array<uint8_t, 16> mac = code ? *code : ConsoleAuthCode(authType, password, id, message, sequence);
    body.insert(body.end(), mac.begin(), mac.end());
  }
  // The length field is one byte, so a message must stay below 256 bytes.
  body.push_back(static_cast<uint8_t>(message.size()));
  body.insert(body.end(), message.begin(), message.end());
  SendRaw(body);
}

void V15Console::SendRaw(const Bytes& afterRmcpHeader) {
  // RMCP sequence 0xFF asks for no acknowledgement, and class 0x07 marks the payload as IPMI.
  console_.SendTo(kPortOf[0], RmcpDatagram(0xFF, 0x07, afterRmcpHeader));
}

std::optional<V15Reply> V15Console::Receive() {
  const std::optional<Bytes> datagram = console_.Receive(std::chrono::milliseconds(2000));
  // The 4-byte RMCP header is followed by at least 10 bytes: type (1), sequence (4), session ID
  // (4) and length (1). Byte 3 is the RMCP class.
  if (!datagram || datagram->size() < 4 + 10 || (*datagram)[3] != 0x07) return std::nullopt;
  // Zeroing matters here: the sequence is built up with OR, and the code stays all zero when the
  // reply carries none.
  V15Reply reply{};
  size_t at = 4;
  reply.authType = (*datagram)[at++];
  for (int i = 0; i < 4; ++i) reply.sequence |= static_cast<uint32_t>((*datagram)[at++]) << (8 * i);
  for (uint8_t& b : reply.sessionId) b = (*datagram)[at++];
  if (reply.authType != kAuthNone) {
    for (uint8_t& b : reply.authCode) b = (*datagram)[at++];
  }
  const uint8_t length = (*datagram)[at++];
  // The length byte must account for exactly the rest of the datagram. Eight bytes is the shortest
  // response: six of header, the completion code and the final checksum.
  if (datagram->size() != at + length || length < 8) return std::nullopt;
  reply.message.assign(datagram->begin() + static_cast<long>(at), datagram->end());
  return reply;
}

// Pings the port the sessions use and expects the pong as the very next datagram. A pong that
// comes first shows that everything sent before it was handled without a reply; a timeout or any
// other datagram gives false.
bool V15Console::Settled() {
  // Unlike the session tests' barrier, anything that arrives before the pong is a failure: a reply nobody
  // should have had.
  constexpr uint8_t kTag = 0x5C;
  console_.SendTo(kPortOf[0], AsfPing(kTag));
  const std::optional<Bytes> reply = console_.Receive(std::chrono::milliseconds(2000));
  // A pong is 28 bytes: 4 of RMCP header, 8 of ASF header and 16 of data. Byte 8 is the message
  // type, 0x40 for a pong, and byte 9 repeats the tag of the ping.
  return reply && reply->size() == 28 && (*reply)[8] == 0x40 && (*reply)[9] == kTag;
}
