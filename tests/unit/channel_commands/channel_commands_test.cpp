// The channel, session and user commands: what each refuses before asking any service, which service it asks
// with which record, and how the service's answer becomes the completion code and the response.
#include "session/channel_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "channel/data_access.h"
#include "commands_fixture.h"
#include "dispatch/command_tables.h"
#include "ipmistack/command.h"
#include "ipmistack/session_user.h"
#include "serial/single_session.h"
#include "session/cipher_suites.h"
#include "session/session_access.h"
#include "support/request_message.h"
#include "user/user_info.h"

namespace {

struct Reply {
  uint8_t code;
  std::vector<uint8_t> data;
};

Reply Ask(CmdHandler handler, std::initializer_list<uint8_t> request, uint8_t from = kLanHandle) {
  IPMIMsg msg = RequestFrom(from, kPrivAdministrator, kNetFnApp, 0, request);
  std::array<uint8_t, kIpmiMaxDataLen> response{};
  uint8_t length = 0xEE;
  const uint8_t code = handler(&msg, &length, response.data());
  return {code, std::vector<uint8_t>(response.begin(), response.begin() + (length == 0xEE ? 0 : length))};
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

class ChannelCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServices();
    G_u32DcmiInitMode = kDcmiModeOff;
  }
  void TearDown() override { G_u32DcmiInitMode = kDcmiModeOff; }
};

// Requests a command must refuse on its own, before any service hears of them.
struct Refusal {
  const char* what;
  CmdHandler handler;
  std::vector<uint8_t> request;
  uint8_t code;
  uint32_t dcmiMode = kDcmiModeOff;
};

class CommandRefusalTest : public ChannelCommandsTest, public ::testing::WithParamInterface<Refusal> {};

IPMIMsg MessageOf(const std::vector<uint8_t>& data) {
  IPMIMsg msg = RequestFrom(kLanHandle, kPrivAdministrator, kNetFnApp, 0, {});
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

TEST_P(CommandRefusalTest, AnswersWithoutAskingAnyService) {
  const Refusal& refusal = GetParam();
  G_u32DcmiInitMode = refusal.dcmiMode;
  ResetServices([](uint16_t, void*, void*) { return kDataAccessHandled; });
  IPMIMsg msg = MessageOf(refusal.request);
  std::array<uint8_t, kIpmiMaxDataLen> response{};
  uint8_t length = 0xEE;
  EXPECT_EQ(refusal.handler(&msg, &length, response.data()), refusal.code);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(g_services.asked.empty());
}

std::vector<uint8_t> WithKey(std::vector<uint8_t> head, size_t keyBytes) {
  head.resize(head.size() + keyBytes, 0x5A);
  return head;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, CommandRefusalTest, ::testing::Values(
    Refusal{"AuthCapReservedChannelBit", CmdGetChannelAuthCapability, {0x9E, 0x04}, kCcInvalidDataField},
    Refusal{"AuthCapReservedPrivilegeBits", CmdGetChannelAuthCapability, {0x8E, 0x14}, kCcInvalidDataField},
    Refusal{"AuthCapNoSuchChannel", CmdGetChannelAuthCapability, {0x0D, 0x04}, kCcInvalidDataField},
    Refusal{"CloseTooLong", CmdCloseSession, {0, 0, 0, 0, 1, 0}, kCcReqDataLenInvalid},
    Refusal{"CloseHandleWithId", CmdCloseSession, {1, 0, 0, 0, 1}, kCcInvalidDataField},
    Refusal{"SessionInfoHandleZero", CmdGetSessionInfo, {0xFE, 0x00}, kCcInvalidDataField},
    Refusal{"SessionInfoIdShort", CmdGetSessionInfo, {0xFF, 1, 2, 3}, kCcReqDataLenInvalid},
    Refusal{"SessionInfoOwnWithExtra", CmdGetSessionInfo, {0x00, 1}, kCcReqDataLenInvalid},
    Refusal{"SessionInfoNthWithExtra", CmdGetSessionInfo, {0x03, 1}, kCcReqDataLenInvalid},
    Refusal{"AuthCodeAlgorithmOutOfRange", CmdGetAuthCode, WithKey({0x45, kLanNumber, 2}, 16), kCcInvalidDataField},
    Refusal{"AuthCodeStraightPassword", CmdGetAuthCode, WithKey({0x04, kLanNumber, 2}, 16), kCcInvalidDataField},
    Refusal{"AuthCodeReservedKind", CmdGetAuthCode, WithKey({0x81, kLanNumber, 2}, 16), kCcInvalidDataField},
    Refusal{"AuthCodeUserBits", CmdGetAuthCode, WithKey({0x41, kLanNumber, 0x42}, 16), kCcInvalidDataField},
    Refusal{"SetAccessPreBootOnly", CmdSetChannelAccess, {kLanNumber, 0x41, 0x44}, 0x83},
    Refusal{"SetAccessModeFive", CmdSetChannelAccess, {kLanNumber, 0x45, 0x44}, 0x83},
    Refusal{"SetAccessReservedPrivilegeBits", CmdSetChannelAccess, {kLanNumber, 0x42, 0x54}, kCcInvalidDataField},
    Refusal{"SetAccessWithoutSessions", CmdSetChannelAccess, {kKcsNumber, 0x42, 0x44}, 0x82},
    Refusal{"SetAccessDcmiNothingToSet", CmdSetChannelAccess, {kLanNumber, 0x02, 0x44}, kCcInvalidDataField, kDcmiModeOnly},
    Refusal{"SetAccessDcmiAlertingOff", CmdSetChannelAccess, {kLanNumber, 0x62, 0x44}, kCcInvalidDataField, kDcmiModeOnly},
    Refusal{"SetAccessDcmiCallback", CmdSetChannelAccess, {kLanNumber, 0x42, 0x41}, kCcInvalidDataField, kDcmiModeOnly},
    Refusal{"SetAccessDcmiDisabled", CmdSetChannelAccess, {kLanNumber, 0x40, 0x44}, 0x83, kDcmiModeOnly},
    Refusal{"SetAccessDcmiShared", CmdSetChannelAccess, {kLanNumber, 0x43, 0x44}, 0x83, kDcmiModeOnly},
    Refusal{"GetAccessReservedBits", CmdGetChannelAccess, {kLanNumber, 0x41}, kCcInvalidDataField},
    Refusal{"GetAccessWithoutSessions", CmdGetChannelAccess, {kKcsNumber, 0x40}, 0x82},
    Refusal{"ChannelInfoReservedBits", CmdGetChannelInfo, {0x11}, kCcInvalidDataField},
    Refusal{"SetUserAccessTooLong", CmdSetUserAccess, {0x91, 2, 4, 0, 0}, kCcReqDataLenInvalid},
    Refusal{"SetUserAccessSessionLimit", CmdSetUserAccess, {0x91, 2, 4, 1}, kCcInvalidDataField},
    Refusal{"SetUserAccessReservedLimitBits", CmdSetUserAccess, {0x91, 2, 0x14}, kCcInvalidDataField},
    Refusal{"SetUserAccessReservedUserBits", CmdSetUserAccess, {0x91, 0x42, 4}, kCcInvalidDataField},
    Refusal{"SetUserAccessDcmiCallback", CmdSetUserAccess, {0x91, 2, 1}, kCcInvalidDataField, kDcmiModeOnly},
    Refusal{"SetUserAccessWithoutSessions", CmdSetUserAccess, {0x9F, 2, 4}, kCcInvalidDataField},
    Refusal{"GetUserAccessWithoutSessions", CmdGetUserAccess, {kKcsNumber, 2}, kCcInvalidDataField},
    Refusal{"GetUserNameReservedBits", CmdGetUserName, {0x42}, kCcInvalidDataField},
    Refusal{"PasswordReservedBit", CmdSetUserPassword, {0x42, 0}, kCcInvalidDataField},
    Refusal{"PasswordReservedOperationBits", CmdSetUserPassword, {0x02, 0x04}, kCcInvalidDataField},
    Refusal{"WidePasswordOfSixteen", CmdSetUserPassword, WithKey({0x83, 2}, 16), kCcReqDataLenInvalid},
    Refusal{"ShortPasswordOfTwenty", CmdSetUserPassword, WithKey({0x03, 3}, 20), kCcReqDataLenInvalid},
    Refusal{"CiphersPayloadTypeTwo", CmdGetChannelCipherSuites, {kLanNumber, 2, 0}, kCcInvalidDataField},
    Refusal{"CiphersReservedIndexBit", CmdGetChannelCipherSuites, {kLanNumber, 0, 0x40}, kCcInvalidDataField},
    Refusal{"KeysOperationThree", CmdSetChannelSecurityKeys, {kLanNumber, 3, 0}, kCcInvalidDataField},
    Refusal{"KeysSelectorTwo", CmdSetChannelSecurityKeys, {kLanNumber, 0, 2}, kCcInvalidDataField},
    Refusal{"KeySetOneShort", CmdSetChannelSecurityKeys, WithKey({kLanNumber, 1, 0}, 19), 0x81},
    Refusal{"KeySetOneLong", CmdSetChannelSecurityKeys, WithKey({kLanNumber, 1, 0}, 21), 0x82}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.what); });
// clang-format on

TEST_F(ChannelCommandsTest, AuthCapOfThisChannelAsksItsRowWithTheRequestedPrivilege) {
  ResetServices([](uint16_t, void* in, void* out) {
    auto* request = static_cast<SessAuthCapRequest*>(in);
    EXPECT_EQ(request->channelId, kLanId);
    EXPECT_EQ(request->privilege, kPrivAdministrator);
    EXPECT_EQ(request->request->CmdData[0], 0x8E);  // the IPMI v2.0 bit reaches the service
    std::fill_n(request->responseData, 8, 0x11);
    *static_cast<SessAuthCapResponse*>(out) = {kCcOk, 8};
    return kDataAccessHandled;
  });
  const Reply reply = Ask(CmdGetChannelAuthCapability, {0x8E, 0x04});
  EXPECT_EQ(reply.code, kCcOk);
  EXPECT_EQ(reply.data, std::vector<uint8_t>(8, 0x11));
  ASSERT_EQ(g_services.asked.size(), 1u);
  EXPECT_TRUE(g_services.asked[0].byRow);
  EXPECT_EQ(g_services.asked[0].code, kDaChannelAuthCapabilities);
}

// What a declining, busy or failing service turns into, per command.
struct Mapping {
  const char* what;
  CmdHandler handler;
  std::vector<uint8_t> request;
  uint32_t result;
  uint8_t code;
};
class ResultMappingTest : public ChannelCommandsTest, public ::testing::WithParamInterface<Mapping> {};

TEST_P(ResultMappingTest, ServiceResultBecomesTheCompletionCode) {
  const Mapping& mapping = GetParam();
  ResetServices([result = mapping.result](uint16_t, void*, void*) { return result; });
  IPMIMsg msg = MessageOf(mapping.request);
  std::array<uint8_t, kIpmiMaxDataLen> response{};
  uint8_t length = 0xEE;
  EXPECT_EQ(mapping.handler(&msg, &length, response.data()), mapping.code);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(g_services.asked.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, ResultMappingTest, ::testing::Values(
    Mapping{"CloseByIdNobody", CmdCloseSession, {1, 2, 3, 4}, kDataAccessNotHandled, 0x87},
    Mapping{"CloseByHandleNobody", CmdCloseSession, {0, 0, 0, 0, 0x31}, kDataAccessNotHandled, 0x88},
    Mapping{"CloseIdZeroWithoutHandleNobody", CmdCloseSession, {0, 0, 0, 0}, kDataAccessNotHandled, 0x87},
    Mapping{"CloseBusy", CmdCloseSession, {1, 2, 3, 4}, kDataAccessBusy, kCcBusy},
    Mapping{"CloseFailed", CmdCloseSession, {1, 2, 3, 4}, 1, kCcUnspecified},
    Mapping{"SessionInfoNobody", CmdGetSessionInfo, {0x00}, kDataAccessNotHandled, kCcInvalidDataField},
    Mapping{"ChannelInfoNobodyCounts", CmdGetChannelInfo, {kLanNumber}, kDataAccessNotHandled, kCcInvalidDataField},
    Mapping{"ChannelInfoFailed", CmdGetChannelInfo, {kLanNumber}, 1, kCcInvalidDataField},
    Mapping{"ChannelInfoBusy", CmdGetChannelInfo, {kLanNumber}, kDataAccessBusy, kCcBusy},
    Mapping{"SetAccessBusy", CmdSetChannelAccess, {kLanNumber, 0x82, 0x84}, kDataAccessBusy, kCcBusy},
    Mapping{"UserNameFailed", CmdGetUserName, {2}, 1, kCcUnspecified},
    Mapping{"KeysNobody", CmdSetChannelSecurityKeys, {kLanNumber, 0, 0}, kDataAccessNotHandled, kCcInvalidDataField}),
    [](const ::testing::TestParamInfo<Mapping>& param) { return std::string(param.param.what); });
// clang-format on

TEST_F(ChannelCommandsTest, SetAccessInDcmiModeTakesBothStoredAndVolatileFullAccess) {
  G_u32DcmiInitMode = kDcmiModeOnly;
  std::vector<uint8_t> seen;
  ResetServices([&seen](uint16_t code, void* in, void* out) {
    EXPECT_EQ(code, kDaSetChannelAccess);
    seen.push_back(static_cast<SetChannelAccessRequest*>(in)->access);
    static_cast<ChannelAccessResponse*>(out)->completionCode = kCcOk;
    return kDataAccessHandled;
  });
  EXPECT_EQ(Ask(CmdSetChannelAccess, {kLanNumber, 0x42, 0x44}).code, kCcOk);
  EXPECT_EQ(Ask(CmdSetChannelAccess, {0x0E, 0x82, 0x84}).code, kCcOk);
  EXPECT_EQ(seen, Bytes({0x42, 0x82}));
}

TEST_F(ChannelCommandsTest, ChannelInfoAsksForTheCountOnlyWhereSessionsExist) {
  ResetServices([](uint16_t code, void*, void* out) {
    EXPECT_EQ(code, kDaActiveSessionCount);
    *static_cast<SessActiveCountResponse*>(out) = {kCcOk, 2};
    return kDataAccessHandled;
  });
  const Reply lan = Ask(CmdGetChannelInfo, {kLanNumber});
  EXPECT_EQ(lan.code, kCcOk);
  EXPECT_EQ(lan.data, Bytes({kLanNumber, 0x04, 0x01, 0x82, 0xF2, 0x1B, 0x00, 0x01, 0x02}));
  EXPECT_EQ(g_services.asked.size(), 1u);

  ResetServices();
  const Reply kcs = Ask(CmdGetChannelInfo, {kKcsNumber});
  EXPECT_EQ(kcs.code, kCcOk);
  EXPECT_EQ(kcs.data, Bytes({kKcsNumber, 0x0C, 0x05, 0x00, 0xF2, 0x1B, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(g_services.asked.empty());
}

TEST_F(ChannelCommandsTest, SessionInfoReturnsTheHeaderAloneUnlessASessionWasFound) {
  bool found = false;
  ResetServices([&found](uint16_t, void* in, void* out) {
    auto* request = static_cast<SessInfoRequest*>(in);
    EXPECT_EQ(request->sessionIndex, kSessInfoOwnSession);
    EXPECT_EQ(request->selector[0], kLanHandle);
    auto* response = static_cast<SessInfoResponse*>(out);
    *response = {};
    response->sessionHandle = 0x31;
    response->possibleSessions = 8;
    response->activeSessions = 1;
    response->found = found ? 1 : 0;
    response->userId = 2;
    response->privilege = 4;
    response->channelByte = kLanNumber;
    response->sessionDataLength = 12;
    std::fill_n(response->ipAddress, 4, 0xA1);
    std::fill_n(response->macAddress, 6, 0xB2);
    std::fill_n(response->port, 2, 0xC3);
    return kDataAccessHandled;
  });
  EXPECT_EQ(Ask(CmdGetSessionInfo, {0x00}).data, Bytes({0x31, 8, 1}));
  found = true;
  const Reply reply = Ask(CmdGetSessionInfo, {0x00});
  ASSERT_EQ(reply.data.size(), 18u);
  EXPECT_EQ(std::vector<uint8_t>(reply.data.begin(), reply.data.begin() + 7),
            Bytes({0x31, 8, 1, 2, 4, kLanNumber, 0xA1}));
  EXPECT_EQ(reply.data.back(), 0xC3);
}

TEST_F(ChannelCommandsTest, AuthCodeKindChoosesTheCode) {
  std::vector<std::pair<uint16_t, uint8_t>> seen;
  ResetServices([&seen](uint16_t code, void* in, void* out) {
    seen.emplace_back(code, static_cast<SessAuthCodeRequest*>(in)->algorithm);
    *static_cast<SessAuthCodeResponse*>(out) = {kCcOk, 12};
    return kDataAccessHandled;
  });
  EXPECT_EQ(Ask(CmdGetAuthCode,
                std::initializer_list<uint8_t>{0x41, kLanNumber, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                .data.size(),
            12u);
  Ask(CmdGetAuthCode, {0x05, kLanNumber, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{kDaAuthCodeV20, 1}, {kDaAuthCodeV15, 5}};
  EXPECT_EQ(seen, expected);
}

TEST_F(ChannelCommandsTest, UserChangesAreAskedByTheRequestersHandle) {
  ResetServices([](uint16_t code, void* in, void* out) {
    if (code == kDaSetUserAccess) {
      const auto* request = static_cast<SetUserAccessRequest*>(in);
      EXPECT_EQ(request->channelId, kLanId);
      EXPECT_EQ(request->flags, 0x90);
      EXPECT_EQ(request->userId, 3);
      EXPECT_EQ(request->privilege, 4);
    } else if (code == kDaSetUserPassword) {
      const auto* request = static_cast<SetUserPasswordRequest*>(in);
      EXPECT_EQ(request->size, 20);
      EXPECT_EQ(request->userId, 3);
      EXPECT_EQ(request->operation, kPasswordOpSet);
      EXPECT_NE(request->password, nullptr);
    }
    static_cast<uint8_t*>(out)[0] = kCcOk;
    return kDataAccessHandled;
  });
  EXPECT_EQ(Ask(CmdSetUserAccess, {0x91, 3, 4}).code, kCcOk);
  std::vector<uint8_t> password = {0x83, 0x02};
  password.resize(22, 'p');
  IPMIMsg msg = MessageOf(password);
  std::array<uint8_t, kIpmiMaxDataLen> response{};
  uint8_t length = 0;
  EXPECT_EQ(CmdSetUserPassword(&msg, &length, response.data()), kCcOk);
  ASSERT_EQ(g_services.asked.size(), 2u);
  for (const Asked& asked : g_services.asked) {
    EXPECT_EQ(asked.who, kLanHandle) << asked.code;
    EXPECT_FALSE(asked.byRow) << asked.code;
  }
}

TEST_F(ChannelCommandsTest, KeyReadAnswersLockStatusAndKeyWhileARefusalAnswersOneZeroByte) {
  uint8_t serviceCode = kCcOk;
  ResetServices([&serviceCode](uint16_t, void* in, void* out) {
    EXPECT_EQ(static_cast<SecurityKeyRequest*>(in)->keyLength, 0);
    auto* response = static_cast<SecurityKeyResponse*>(out);
    response->completionCode = serviceCode;
    response->lockStatus = kKeyLockStatusUnlocked;
    std::fill_n(response->key, kChannelKeyBytes, 0x6B);
    return kDataAccessHandled;
  });
  const Reply read = Ask(CmdSetChannelSecurityKeys, {kLanNumber, kKeyOperationRead, kKeySelectorKr});
  EXPECT_EQ(read.code, kCcOk);
  ASSERT_EQ(read.data.size(), 21u);
  EXPECT_EQ(read.data[0], kKeyLockStatusUnlocked);
  EXPECT_EQ(read.data[20], 0x6B);

  serviceCode = 0x80;  // the key is locked
  const Reply refused = Ask(CmdSetChannelSecurityKeys, {kLanNumber, kKeyOperationRead, kKeySelectorKr});
  EXPECT_EQ(refused.code, 0x80);
  EXPECT_EQ(refused.data, Bytes({0}));
}

TEST_F(ChannelCommandsTest, CipherSuitesPutTheChannelNumberBeforeTheRecords) {
  ResetServices([](uint16_t, void*, void* out) {
    auto* response = static_cast<CipherSuiteRecordResponse*>(out);
    *response = {};
    response->length = 3;
    response->records[0] = 0xC0;
    response->records[1] = 0x11;
    return kDataAccessHandled;
  });
  const Reply reply = Ask(CmdGetChannelCipherSuites, {0x0E, 0, 0x80});
  EXPECT_EQ(reply.code, kCcOk);
  EXPECT_EQ(reply.data, Bytes({kLanNumber, 0xC0, 0x11}));
}

TEST_F(ChannelCommandsTest, SessionUserOfASessionLessChannelIsNoSession) {
  uint8_t status = 0xEE;
  uint8_t name[kSessionUserPwdNameBytes];
  uint8_t key[kSessionUserPwdKeyBytes];
  uint8_t number = 0;
  EXPECT_EQ(GetSessionUserPwd(kKcsId << 4, &status, name, key, &number), 0u);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(number, kKcsNumber);
  // A setup slot (bit 3) never names a session, and neither does a channel without a session service.
  EXPECT_EQ(GetSessionUserPwd(kLanId << 4 | 0x09, &status, name, key, &number), 3u);
  EXPECT_EQ(GetSessionUserPwd(kLanId << 4 | 0x01, &status, name, key, &number), 3u);
  EXPECT_EQ(GetSessionUserPwd(kLanId << 4 | 0x01, &status, nullptr, key, &number), 1u);
}

TEST_F(ChannelCommandsTest, SessionUserOfASerialChannelComesFromItsOpenSession) {
  uint8_t status = 0xEE;
  uint8_t name[kSessionUserPwdNameBytes];
  uint8_t key[kSessionUserPwdKeyBytes];
  uint8_t number = 0;
  EXPECT_EQ(GetSessionUserPwd(kSerialId << 4, &status, name, key, &number), 3u);
  EXPECT_EQ(number, kSerialNumber);

  SingleSessRecord record{};
  std::memcpy(record.userName, "serial", 6);
  std::fill_n(record.password, sizeof record.password, 0x33);
  G_asSinSessTables[kSerialId].store(&record);
  EXPECT_EQ(GetSessionUserPwd(kSerialId << 4, &status, name, key, &number), 3u) << "no session is open";
  record.state = kSingleSessStateActive;
  EXPECT_EQ(GetSessionUserPwd(kSerialId << 4, &status, name, key, &number), 0u);
  G_asSinSessTables[kSerialId].store(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::memcmp(name, record.userName, sizeof record.userName), 0);
  EXPECT_EQ(std::memcmp(key, record.password, sizeof record.password), 0);
  EXPECT_TRUE(
      std::all_of(key + sizeof record.password, key + kSessionUserPwdKeyBytes, [](uint8_t b) { return b == 0; }));
}

}  // namespace
