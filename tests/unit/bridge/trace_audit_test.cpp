// What the bridge writes about a request: the text traces, the audit record, the slow-response rule, and
// that no secret reaches any of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge_fixture.h"
#include "channel/channel_services.h"
#include "dispatch/bridge_internal.h"

namespace {

IPMIMsg WithData(IPMIMsg msg, const std::vector<uint8_t>& data) {
  std::copy(data.begin(), data.end(), msg.CmdData);
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  return msg;
}

std::vector<uint8_t> Count(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i);
  return data;
}

TEST(BridgeTraceText, RequestLinesBreakBeforeEveryEighthByte) {
  const IPMIMsg req = WithData(MakeRequest(0x0A, 0x43, {}, 0x70), Count(10));
  EXPECT_EQ(RequestTraceText(req), "IPMI.RECV[\"KCS-HOST\",70; 0A, 43]: 00 01 02 03 04 05 06 07 \n  08 09 ");
  IPMIMsg resp = WithData(req, {0x00, 0xAB});
  resp.NetFnLUN = 0x0B << 2;
  EXPECT_EQ(ResponseTraceText(req, resp), "IPMI.RESP[\"KCS-HOST\",70; 0A, 43]: 00 AB ");
}

TEST(BridgeTraceText, MailboxTracesCarryTheDriverSequence) {
  IPMIMsg req = WithData(MakeRequest(0x06, 0x01, {}, 0x40), {0x5A});
  req.ChnP1 = 0x00071234;
  EXPECT_EQ(RequestTraceText(req), "IPMI.RECV[\"MBOX\",40; 06, 01, 1234]: 5A ");
}

TEST(BridgeTraceText, SecretsNeverReachATextTrace) {
  struct Case {
    const char* what;
    uint8_t netFn;
    uint8_t cmd;
    std::vector<uint8_t> data;
  };
  const Case kCases[] = {
      {"Set User Password", 0x06, 0x47, {0x02, 0x02, 's', 'e', 'c', 'r', 'e', 't'}},
      {"Set Channel Security Keys", 0x06, 0x56, {0x01, 0x01, 0x00, 0x11, 0x22}},
      {"Manufacturing Test On", 0x06, 0x05, {'g', 'X', 'U', 'T'}},
  };
  for (const Case& c : kCases) {
    const IPMIMsg req = WithData(MakeRequest(c.netFn, c.cmd, {}, kLanHandle), c.data);
    const std::string text = RequestTraceText(req);
    EXPECT_EQ(text.find("73 65 63"), std::string::npos) << c.what;
    EXPECT_NE(text.find("** ** **"), std::string::npos) << c.what;
    EXPECT_EQ(text.find("11 22"), std::string::npos) << c.what;
  }
  // The key group's answer to the group-extension command shows no key byte, in the trace of either road.
  const IPMIMsg req = MakeRequest(0x2C, 0x02, {0x52}, kLanHandle);
  IPMIMsg resp = WithData(req, {0x00, 0x52, 0x9A, 0x9B});
  resp.NetFnLUN = 0x2D << 2;
  EXPECT_EQ(ResponseTraceText(req, resp).find("9A"), std::string::npos);
  EXPECT_EQ(ExternalResponseTraceText(resp).find("9A"), std::string::npos);
}

TEST(BridgeTraceText, ATextTraceStopsAtItsBuffer) {
  const IPMIMsg req = WithData(MakeRequest(0x2E, 0x01, {}, 0x70), Count(245));
  const std::string text = RequestTraceText(req);
  EXPECT_LT(text.size(), kTraceTextBytes);
  EXPECT_EQ(text.substr(text.size() - 3), "F4 ");
}

TEST(BridgeSlowResponse, ThresholdsOfTheWarningAndTheEvent) {
  EXPECT_EQ(ClassifyResponseTime(0), SlowResponse::kNone);
  EXPECT_EQ(ClassifyResponseTime(1000), SlowResponse::kNone);
  EXPECT_EQ(ClassifyResponseTime(1500), SlowResponse::kWarn);
  EXPECT_EQ(ClassifyResponseTime(10000), SlowResponse::kWarn);
  EXPECT_EQ(ClassifyResponseTime(11000), SlowResponse::kWarnAndEvent);
}

TEST(BridgeAudit, OnlyConfigurationRequestsFromAuditedChannels) {
  struct Case {
    uint8_t handle;
    uint8_t netFn;
    uint8_t cmd;
    bool audited;
  };
  const Case kCases[] = {
      {kLanHandle, 0x00, 0x02, true},  {kKcsHandle, 0x0C, 0x01, true},  {kKcsHandle, 0x02, 0xC5, true},
      {kKcsHandle, 0x02, 0x02, false}, {kLanHandle, 0x06, 0x01, false}, {kIpmbHandle, 0x00, 0x02, false},
      {0x10, 0x06, 0x47, false},  // the serial port's channel number here is 2
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsAuditedRequest(MakeRequest(c.netFn, c.cmd, {}, c.handle)), c.audited)
        << int{c.handle} << " " << int{c.netFn} << "/" << int{c.cmd};
  }
}

TEST(BridgeAudit, RecordHoldsRequesterAndHexTextInThreeParts) {
  const IPMIMsg req = WithData(MakeRequest(0x0C, 0x01, {}, kLanHandle), Count(200));
  const SWE251Record record = BuildSWE251Record(req, "admin", "192.0.2.10");
  EXPECT_STREQ(record.requesterName, "admin");
  EXPECT_STREQ(record.requesterAddress, "192.0.2.10");
  const std::string part1 = record.hex[0];
  EXPECT_EQ(part1.size(), 126u);
  EXPECT_EQ(part1.substr(0, 10), "0c01000102");
  EXPECT_EQ(part1.substr(120), "3a3b3c") << "data bytes up to 60";
  EXPECT_EQ(std::string(record.hex[1]).substr(0, 4), "3d3e");
  EXPECT_EQ(std::string(record.hex[1]).size(), 126u);
  EXPECT_EQ(std::string(record.hex[2]).size(), 126u) << "the first 187 data bytes";
  EXPECT_EQ(std::string(record.hex[2]).substr(120), "b8b9ba");
}

// The user ID and operation stay readable; the password field is 32 asterisks whatever the password's size,
// and nothing follows them.
TEST(BridgeAudit, PasswordsAreAuditedAsAsterisks) {
  const std::string hidden(32, '*');
  std::vector<uint8_t> twenty = {0x83, 0x02};
  twenty.resize(22, 'p');
  const IPMIMsg kRequests[] = {
      WithData(MakeRequest(0x06, 0x47, {}, kLanHandle), {0x03, 0x02, 'p', 'w'}),
      WithData(MakeRequest(0x06, 0x47, {}, kKcsHandle), twenty),
  };
  EXPECT_EQ(BuildSWE251Record(kRequests[0], "admin", "192.0.2.10").hex[0], "06470302" + hidden);
  const SWE251Record record = BuildSWE251Record(kRequests[1], "Host", "KCS");
  EXPECT_EQ(record.hex[0], "06478302" + hidden);
  EXPECT_STREQ(record.hex[1], "");
  // Another secret-carrying command shows none of its data.
  const IPMIMsg test = WithData(MakeRequest(0x06, 0x05, {}, kLanHandle), {'g', 'X'});
  EXPECT_STREQ(BuildSWE251Record(test, "admin", "192.0.2.10").hex[0], "0605****");
}

TEST(ChannelServices, SystemInterfacesAndTheHostFirmwaresInterfaces) {
  EXPECT_EQ(IsSystemInterface(kKcsHostId), 1u);
  EXPECT_EQ(IsSystemInterface(kLanId), 0u);
  EXPECT_EQ(IsSystemInterface(16), 0u);
  EXPECT_EQ(IsUEFIInterface(kMboxId), 1u);
  EXPECT_EQ(IsUEFIInterface(kKcsHostId), 0u);
  EXPECT_EQ(IsUEFIInterface(16), 0u);
  EXPECT_EQ(IsMsgFromSystemInterface(MakeRequest(0x06, 0x01, {}, kKcsHandle)), 1u);
  EXPECT_EQ(IsMsgFromSystemInterface(MakeRequest(0x06, 0x01, {}, kLanHandle)), 0u);
}

TEST(ChannelServices, WithoutItsSettingsTheAdditionalUUIDIsTheSystemGUID) {
  uint8_t expected[kSysGUIDBytes];
  GetSysGUID(expected);
  for (const uint8_t id : {kLanId, kIpmbId}) {
    uint8_t guid[kSysGUIDBytes];
    WylGetSysGUID(id, guid);
    EXPECT_EQ(std::memcmp(guid, expected, kSysGUIDBytes), 0) << int{id};
  }
}

}  // namespace
