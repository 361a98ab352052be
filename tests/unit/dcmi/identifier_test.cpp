// The management controller identifier (key, MAC default, host name, hook) and the host interface's
// certificate fingerprint and bootstrap credentials, which only a system interface receives and no trace
// shows.
#include <cstring>
#include <string>

#include "core/secrets.h"
#include "dcmi/dcmi.h"
#include "dcmi_fixture.h"
#include "dispatch/bridge_internal.h"
#include "platform/config_framework.h"
#include "platform/network_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The tests set this key directly to give the commands a known string to start from.
constexpr const char* kIdKey = "yvo_management_controller_id_str";

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The first argument is taken by value, so a braced request header can be passed and extended in
// place.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length is bounded by the field, so a name that fills it without a terminator is still read
// correctly. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::string HostName() {
  NetGlobalConfig config{};
  EXPECT_EQ(qorv_porlux_glbconfget(&config), kNetMgrOk);
  return std::string(config.hostName, strnlen(config.hostName, sizeof config.hostName));
}

class Identifier : public DcmiTest {};

TEST_F(Identifier, SetShortensTheStringAndRenamesTheHost) {
  ASSERT_NE(yvo_config_set_str(kIdKey, "DCMI001A2B3C4D5E", 0), 0);
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 0, 16}),
            (Answer{0x00, Concat({0xDC, 16}, Text("DCMI001A2B3C4D5E"))}));
  // Offset 16 is just past the last of the 16 characters, so there is nothing left to return.
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 16, 1}).cc, 0xC9);
  // A count beyond the end is cut, not refused: from offset 12 only 4 of the 16 requested
  // characters remain. The second byte is still the length of the whole string.
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 12, 16}),
            (Answer{0x00, Concat({0xDC, 16}, Text("4D5E"))}));

  // A write ends the string where its data ends: 4 characters at offset 0 replace all 16, and the
  // new total is 4.
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 4}, Text("rk07"))), (Answer{0x00, {0xDC, 4}}));
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 0, 16}), (Answer{0x00, Concat({0xDC, 4}, Text("rk07"))}));
  EXPECT_EQ(HostName(), "rk07");
  // Writing at offset 4 appends, giving a total of 4 + 3 = 7. The host is renamed after each
  // piece, not only after a final one.
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 4, 3}, Text("-b2"))), (Answer{0x00, {0xDC, 7}}));
  EXPECT_EQ(HostName(), "rk07-b2");
}

TEST_F(Identifier, HostNameTheManagerRefusesLeavesTheHostAlone) {
  ASSERT_NE(yvo_config_set_str(kIdKey, "node", 0), 0);
  // Sent as a command, not just stored, so that the host already has a valid name before the bad
  // one arrives.
  Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 4}, Text("node")));
  const std::string before = HostName();
  const Bytes hostile = Text("a;reboot");
  // The identifier and the host name part ways here: the command succeeds and stores all 8
  // characters although the rename is refused.
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 8}, hostile)).cc, 0x00);
  EXPECT_EQ(HostName(), before) << "not a valid host name: the manager keeps the old one";
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 0, 16}).data, Concat({0xDC, 8}, hostile));
}

TEST_F(Identifier, RequestsRefused) {
  struct Case {
    const char* what;
    CmdHandler handler;
    Bytes request;
    uint8_t cc;
  };
  // Offset plus count may not go beyond 63: 50 + 14 and 60 + 4 both make 64. Offset 63 is refused
  // even with count 0. A count that disagrees with the bytes sent is a length error, C7h, not a
  // range error.
  const Case cases[] = {
      {"get offset 63", CmdDcmiGetManagementControllerIdStr, {0xDC, 63, 0}, 0xC9},
      {"get count 17", CmdDcmiGetManagementControllerIdStr, {0xDC, 0, 17}, 0xC9},
      {"get past 63", CmdDcmiGetManagementControllerIdStr, {0xDC, 50, 14}, 0xC9},
      {"get group", CmdDcmiGetManagementControllerIdStr, {0x52, 0, 1}, 0xCC},
      {"set count 5 with 4", CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 5}, Text("abcd")), 0xC7},
      {"set count 17", CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 17}, Bytes(17, 'a')), 0xC9},
      {"set past 63", CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 60, 4}, Text("abcd")), 0xC9},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.handler, c.request).cc, c.cc) << c.what;
}

// The hook is a plain function and can capture nothing, so the tests steer it through these two
// variables.
uint32_t g_hookResult = 0;
uint8_t g_hookCode = 0;
// The hook type decides which structure out points to, so each cast must stay under its own type
// check. Other types leave out untouched and just get the result.
uint32_t IdHook(uint32_t type, const void*, void* out) {
  if (type == kDcmiHookSetMcIdString) *static_cast<DcmiStringSetOut*>(out) = {g_hookCode, 0};
  if (type == kDcmiHookGetMcIdString) {
    auto& answer = *static_cast<DcmiMcIdStringGetOut*>(out);
    answer.completionCode = g_hookCode;
    answer.totalLength = 6;
    std::memcpy(answer.data, "hooked", 6);
  }
  return g_hookResult;
}

TEST_F(Identifier, HookCodesArePassedOn) {
  DCMIRegisterHookFunction(kDcmiHookKindCommand, IdHook);
  // This result counts as handled, so the hook's own completion code and data are used.
  g_hookResult = 3;
  g_hookCode = 0;
  // The hook supplies the whole string and the command applies the offset: "hooked" from offset 2
  // is "oked", while the total stays 6.
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 2, 16}), (Answer{0x00, Concat({0xDC, 6}, Text("oked"))}));
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 2}, Text("xy"))), (Answer{0x00, {0xDC, 2}}));
  g_hookCode = 0xD5;
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 2}, Text("xy"))).cc, 0xD5);
  // The failed result wins over the hook's code: g_hookCode is still D5h, yet both commands answer
  // C9h.
  g_hookResult = kDcmiHookFailed;
  EXPECT_EQ(Call(CmdDcmiSetManagementControllerIdStr, Concat({0xDC, 0, 2}, Text("xy"))).cc, 0xC9);
  EXPECT_EQ(Call(CmdDcmiGetManagementControllerIdStr, {0xDC, 0, 2}).cc, 0xC9);
}

class HostInterface : public DcmiTest {
 protected:
  // The tests change these settings and they outlast a test, so each one starts with bootstrapping
  // enabled, no account and a certificate name set.
  void SetUp() override {
    DcmiTest::SetUp();
    ASSERT_NE(yvo_config_set_int("CredentialBootstrappingEnabled", 1, 0), 0);
    ASSERT_NE(yvo_config_set_int("BootstrapAccountExisted", 0, 0), 0);
    ASSERT_NE(yvo_config_set_str("qorv_str_certmgr_last_loaded_cert_web-https", "web-https.pem", 0), 0);
  }
};

TEST_F(HostInterface, CredentialsOnlyOverASystemInterface) {
  // Asked over LAN first, while no account exists yet, so the refusal can only come from the
  // channel.
  EXPECT_EQ(Call(CmdGenerateBootstrapAccount, {0x52, 0xA5}, kLanHandle), (Answer{0xD4, {}}));
  const Answer first = Call(CmdGenerateBootstrapAccount, {0x52, 0xA5}, kKcsHandle);
  ASSERT_EQ(first.cc, 0x00);
  // One group byte, 16 bytes of user name from index 1 and 16 bytes of password from index 17.
  ASSERT_EQ(first.data.size(), 33u);
  EXPECT_EQ(first.data[0], 0x52);
  EXPECT_NE(first.data[1], 0) << "a user name";
  EXPECT_NE(first.data[17], 0) << "a password";
  uint32_t existed = 0;
  ASSERT_NE(yvo_config_get_int("BootstrapAccountExisted", &existed), 0);
  EXPECT_EQ(existed, 1u);
  EXPECT_EQ(Call(CmdGenerateBootstrapAccount, {0x52, 0xA5}).cc, 0x80) << "one account only";

  // Clearing the flag by hand takes away the "account exists" reason. Control 00h still hands out
  // credentials once; the 80h after the next clearing then shows that bootstrapping itself was
  // switched off.
  ASSERT_NE(yvo_config_set_int("BootstrapAccountExisted", 0, 0), 0);
  EXPECT_EQ(Call(CmdGenerateBootstrapAccount, {0x52, 0x00}).cc, 0x00);
  ASSERT_NE(yvo_config_set_int("BootstrapAccountExisted", 0, 0), 0);
  EXPECT_EQ(Call(CmdGenerateBootstrapAccount, {0x52, 0x00}).cc, 0x80) << "control 00h ended bootstrapping";
}

TEST_F(HostInterface, CredentialsNeverReachATrace) {
  IPMIMsg request{};
  request.SrcChn = kKcsHandle;
  request.NetFnLUN = 0x2C << 2;
  request.CmdId = 0x02;
  IPMIMsg response = request;
  response.NetFnLUN = 0x2D << 2;
  // The completion code, the group byte and 32 bytes of credentials.
  response.CmdDataLen = 34;
  response.CmdData[0] = 0x00;
  response.CmdData[1] = 0x52;
  std::memcpy(response.CmdData + 2, "bootstrapXYZWsecretpassword12345", 32);
  const std::string text = ResponseTraceText(request, response);
  // The trace prints bytes in hex, so the search is for hex text. "boot" opens the credentials,
  // and "secr" begins at their 14th character, so it spans the border between name and password.
  EXPECT_EQ(text.find("73 65 63 72"), std::string::npos) << text;  // "secr"
  EXPECT_EQ(text.find("62 6F 6F 74"), std::string::npos) << text;  // "boot"
  // The binary trace blanks the whole data area, the completion code and group byte included.
  const IPMIMsg binary = IpmiMsgForTrace(response);
  EXPECT_EQ(Bytes(binary.CmdData, binary.CmdData + 34), Bytes(34, 0));
}

TEST_F(HostInterface, FingerprintAndBootstrapStates) {
  EXPECT_EQ(Call(CmdGetCertFingerprint, {0x52, 0x02}).cc, 0xCB);
  EXPECT_EQ(Call(CmdGetCertFingerprint, {0x52, 0x01}).cc, 0xCE) << "the board's store holds no certificate";
  ASSERT_NE(yvo_config_set_int("CredentialBootstrappingEnabled", 0, 0), 0);
  // The same request answered CEh a moment ago: the disabled state is checked before the
  // certificate is looked up.
  EXPECT_EQ(Call(CmdGetCertFingerprint, {0x52, 0x01}).cc, 0x80);
  EXPECT_EQ(Call(CmdGenerateBootstrapAccount, {0x52, 0xA5}).cc, 0x80);
  EXPECT_EQ(Call(CmdDcmiGetDcmiCapabilityInfo, {0x52, 0x01}).cc, 0x80) << "reached through capabilities";
}

}  // namespace
