// The firewall's App commands: request rules shared by all of them, the support and configurable views of a
// channel, and reading and changing command and sub-function enables.
#include "firewall/firewall_commands.h"

#include <array>
#include <vector>

#include "dispatch/command_tables.h"
#include "firewall/firewall.h"
#include "firewall_fixture.h"
#include "ipmistack/hal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Calls the command handlers directly with requests built byte by byte and compares completion
// codes and masks with literal values. A request names a channel, a NetFn byte whose top two bits
// select the half of the command range, and a LUN; a command, a mask or an enterprise number may
// follow. In the masks, number n is bit n % 8 of byte n / 8. Support masks use 0 for supported,
// while configurable and enable masks use 1 for yes. Requests arrive from the host KCS channel
// unless a test says otherwise, whichever channel they ask about.
constexpr uint8_t kOwnChannel = 0x0E;
constexpr uint8_t kIana0 = 0xD9, kIana1 = 0x7E, kIana2 = 0x00;  // 32473, least significant byte first

// Swaps the two digits of the version byte in the device ID, as the sub-function support answer
// carries them the other way round: 0x51 becomes 0x15. The cast drops what the left shift pushes
// past eight bits.
uint8_t VersionByte() {
  std::array<uint8_t, 15> identity{};
  RawMgtCtlrGetDevID(identity.data());
  return static_cast<uint8_t>(identity[4] << 4 | identity[4] >> 4);
}

class FirewallCommands : public FirewallTest {
 protected:
  // The base SetUp zeroes the NVRAM before Start brings up the storage over it, so no enables
  // stored by an earlier test carry over.
  void SetUp() override {
    FirewallTest::SetUp();
    Start();
  }
  // The command number in the message can stay 0x00, since the handler is called directly and no
  // table lookup has to find it.
  static Response Ask(Handler handler, std::initializer_list<uint8_t> data, uint8_t from = kKcsHostId) {
    return Call(handler, MakeRequest(0x06, 0x00, data, from));
  }
  // A refusal is recorded as a failure but the data is still returned, so callers that index into
  // the mask check its size first.
  static Bytes Enables(uint8_t channelNumber, uint8_t netFnByte) {
    const Response r = Ask(CmdGetCommandEnables, {channelNumber, netFnByte, 0x00});
    EXPECT_EQ(r.cc, 0x00);
    return r.data;
  }
  static Response SetEnables(uint8_t channelNumber, uint8_t netFnByte, const Bytes& bits) {
    IPMIMsg request = MakeRequest(0x06, 0x60, {channelNumber, netFnByte, 0x00});
    std::copy(bits.begin(), bits.end(), request.CmdData + 3);
    // MakeRequest saw only the three leading bytes, so the length has to be set again once the
    // mask is behind them: 16 mask bytes make 19. A test passes 15 to get a wrong length.
    request.CmdDataLen = static_cast<uint8_t>(3 + bits.size());
    return Call(CmdSetCommandEnables, request);
  }
  static Response SetSubFn(std::initializer_list<uint8_t> data, uint8_t from = kKcsHostId) {
    return Ask(CmdSetCommandSubFnEnables, data, from);
  }
  static Response GetSubFn(uint8_t channelNumber, uint8_t netFn, uint8_t cmd) {
    return Ask(CmdGetCommandSubFnEnables, {channelNumber, netFn, 0x00, cmd});
  }
};

TEST_F(FirewallCommands, SharedRequestRulesRefuseBadChannelsNetFnsAndLuns) {
  struct Form {
    const char* name;
    FirewallTest::Handler handler;
    Bytes tail;  // what follows channel, NetFn and LUN
  };
  // Each tail completes the request to the length its handler expects, so a length error cannot
  // take the place of the 0xCC under test.
  const Form forms[] = {
      {"command support", CmdGetCommandSupport, {}},
      {"configurable commands", CmdGetConfigurableCommands, {}},
      {"sub-function support", CmdGetCommandSubFnSupport, {0x02}},
      {"configurable sub-functions", CmdGetConfigurableCommandSubFn, {0x02}},
      {"get command enables", CmdGetCommandEnables, {}},
      {"set command enables", CmdSetCommandEnables, Bytes(16, 0xFF)},
      {"get sub-function enables", CmdGetCommandSubFnEnables, {0x02}},
      {"set sub-function enables", CmdSetCommandSubFnEnables, {0x02, 0x3E, 0x00, 0x00, 0x00}},
  };
  struct Bad {
    const char* what;
    uint8_t channel, netFn, lun;
  };
  // Each row breaks one field. 0x10 | kLanNumber keeps a real channel in the low bits, and 0x80
  // puts 10b into the top two bits of the NetFn byte.
  const Bad bads[] = {
      {"channel bits 7:4", 0x10 | kLanNumber, 0x00, 0x00},
      {"no such channel", 0x0D, 0x00, 0x00},
      {"DCMI NetFn", kLanNumber, 0x2C, 0x00},
      {"DCMI response NetFn", kLanNumber, 0x2D, 0x00},
      {"LUN", kLanNumber, 0x00, 0x01},
      {"selector 10b", kLanNumber, 0x80, 0x00},
  };
  for (const Form& form : forms) {
    for (const Bad& bad : bads) {
      IPMIMsg request = MakeRequest(0x06, 0x00, {bad.channel, bad.netFn, bad.lun});
      std::copy(form.tail.begin(), form.tail.end(), request.CmdData + 3);
      request.CmdDataLen = static_cast<uint8_t>(3 + form.tail.size());
      const Response r = Call(form.handler, request);
      EXPECT_EQ(r.cc, 0xCC) << form.name << ": " << bad.what;
      EXPECT_TRUE(r.data.empty()) << form.name << ": " << bad.what;
    }
  }
}

TEST_F(FirewallCommands, NetFnSupportReportsEveryPairWithARow) {
  const Response r = Ask(CmdGetNetFnSupport, {kLanNumber});
  ASSERT_EQ(r.cc, 0x00);
  // Pairs 00h (Chassis), 02h (Sensor/Event), 03h (App), 04h (Firmware), 05h (Storage), 06h (Transport),
  // 16h (DCMI group), 17h (OEM group), 18h (OEM 30h) and 1Dh (OEM 3Ah), the NetFns with master rows so far.
  const Bytes expected = {0x12, 0x7D, 0x00, 0xC0, 0x21, 0x00, 0x00, 0x00, 0x00,
                          0x7F, 0x00, 0xC0, 0xFF, 0x00, 0x00, 0x00, 0x00};
  // Bytes 1 to 4 hold one bit for each NetFn pair: 0x7D is pair 00h and pairs 02h-06h, 0xC0 in the
  // third of them is 16h and 17h, and 0x21 in the fourth is 18h and 1Dh.
  EXPECT_EQ(r.data, expected);
  EXPECT_EQ(Ask(CmdGetNetFnSupport, {0x0D}).cc, 0xCC);
  // Neither 0x0D nor 0x0E is a number in the channel table, but 0x0E means the channel the request
  // came in on, so it is accepted.
  EXPECT_EQ(Ask(CmdGetNetFnSupport, {kOwnChannel}).cc, 0x00);
}

// Gives the rows of the temporary table below a handler that answers success without data.
uint8_t AnyHandler(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return 0x00;
}

TEST_F(FirewallCommands, NetFnSupportCountsDcmiAndOemRowsToo) {
  // The high byte of a code is the request NetFn, and the pair is half of it: 0x0A gives 05h, 0x2C
  // gives 16h and 0x30 gives 18h.
  const RequestHandleEntry active[] = {{0x0A10, kPrivUser, 0, {.request = AnyHandler}},
                                       {0x2C01, kPrivNone, 2, {.request = AnyHandler}}};
  // The row's handler is NotSupportRequestHandle, and its pair is reported all the same: the row
  // itself is what counts.
  const RequestHandleEntry oem[] = {{0x3001, kPrivUser, 0, {.request = NotSupportRequestHandle}}};
  const auto* savedActive = G_ActRequestHandleTablePtr;
  const uint16_t savedActiveSize = G_u16ActRequestHandleTableSize;
  const auto* savedOem = G_asOEMIPMIReqeustHandleTable;
  const uint16_t savedOemSize = G_u16OEMRequestHandleTableSize;
  G_ActRequestHandleTablePtr = active;
  G_u16ActRequestHandleTableSize = 2;
  G_asOEMIPMIReqeustHandleTable = oem;
  G_u16OEMRequestHandleTableSize = 1;
  const Response r = Ask(CmdGetNetFnSupport, {kLanNumber});
  // The tables are globals and the temporary ones live on this test's stack, so the saved pointers
  // and sizes go back before an assertion can leave the test.
  G_ActRequestHandleTablePtr = savedActive;
  G_u16ActRequestHandleTableSize = savedActiveSize;
  G_asOEMIPMIReqeustHandleTable = savedOem;
  G_u16OEMRequestHandleTableSize = savedOemSize;
  ASSERT_EQ(r.cc, 0x00);
  // Pairs 03h (App, always), 05h (Storage), 16h (DCMI) and 18h (the OEM row).
  EXPECT_EQ(Bytes(r.data.begin() + 1, r.data.begin() + 5), (Bytes{0x28, 0x00, 0x40, 0x01}));
}

TEST_F(FirewallCommands, CommandSupportIsTheChannelsView) {
  const Response kcs = Ask(CmdGetCommandSupport, {kOwnChannel, 0x06, 0x00});
  ASSERT_EQ(kcs.cc, 0x00);
  ASSERT_EQ(kcs.data.size(), 16u);
  // A set bit means not supported: 0xC0 rules out 0Eh and 0Fh and leaves 08h-0Dh. The bytes below
  // read the same way, so 0x40 in byte 6 rules out 36h alone.
  EXPECT_EQ(kcs.data[1], 0xC0);   // 08h-0Dh have rows
  EXPECT_EQ(kcs.data[6], 0x40);   // message commands 30h-35h (Send Message the bridge's), then 37h; 36h is none
  EXPECT_EQ(kcs.data[7], 0x4E);   // the session set-up commands 39h-3Bh run before a session, and 3Eh is none
  EXPECT_EQ(kcs.data[9], 0x01);   // payload commands have rows, but Activate Payload is a LAN matter
  EXPECT_EQ(kcs.data[12], 0xE0);  // 60h-64h
  // The KCS rows of the channel table have no access function, so this answer is built without
  // asking a driver and nothing is logged.
  EXPECT_TRUE(g_channels.commandSupportRequests.empty());

  const Response lan = Ask(CmdGetCommandSupport, {kLanNumber, 0x06, 0x00});
  ASSERT_EQ(lan.cc, 0x00);
  // The LAN's own answer takes in 37h-3Bh; host-only commands stay out.
  EXPECT_EQ(lan.data[6], 0x6F);
  // A command counts as supported if either the rows or the LAN's own mask offers it, which with 0
  // for supported is an AND: 0x4E from the rows and 0xF0 from the LAN give 0x40.
  EXPECT_EQ(lan.data[7], 0x40);
  ASSERT_EQ(g_channels.commandSupportRequests.size(), 1u);
  EXPECT_EQ(g_channels.commandSupportRequests[0], (std::array<uint8_t, 2>{0x00, 0x06}));  // half first

  // A failing driver ends the request instead of leaving a mask built without the channel's part:
  // 8 becomes 0xC0, node busy, and 1 becomes 0xFF, unspecified error.
  g_channels.commandSupportResult = 8;
  EXPECT_EQ(Ask(CmdGetCommandSupport, {kLanNumber, 0x06, 0x00}).cc, 0xC0);
  g_channels.commandSupportResult = 1;
  EXPECT_EQ(Ask(CmdGetCommandSupport, {kLanNumber, 0x06, 0x00}).cc, 0xFF);
}

TEST_F(FirewallCommands, OemGroupRequestsCarryAnAcceptedEnterpriseNumber) {
  struct Case {
    FirewallTest::Handler handler;
    Bytes data;
    uint8_t cc;
  };
  // The enterprise number must be there for NetFn 2Eh and must be absent for other NetFns, both on
  // pain of 0xC7; a number of the right length but the wrong value gives 0xCC. In the sub-function
  // requests it follows the command byte. 0x6E is NetFn 2Eh with half 1 selected.
  const Case cases[] = {
      {CmdGetCommandSupport, {kLanNumber, 0x2E, 0x00}, 0xC7},
      {CmdGetCommandSupport, {kLanNumber, 0x2E, 0x00, kIana0, kIana1, 0x01}, 0xCC},
      {CmdGetCommandSupport, {kLanNumber, 0x2E, 0x00, kIana0, kIana1, kIana2}, 0x00},
      {CmdGetCommandSupport, {kLanNumber, 0x06, 0x00, kIana0, kIana1, kIana2}, 0xC7},
      {CmdGetConfigurableCommands, {kLanNumber, 0x6E, 0x00, kIana0, kIana1, kIana2}, 0x00},
      {CmdGetCommandSubFnSupport, {kLanNumber, 0x2E, 0x00, 0x03}, 0xC7},
      {CmdGetCommandSubFnSupport, {kLanNumber, 0x2E, 0x00, 0x03, kIana0, kIana1, kIana2}, 0x00},
      {CmdGetCommandSubFnSupport, {kLanNumber, 0x00, 0x00, 0x02, 0x00}, 0xC7},
      {CmdGetConfigurableCommandSubFn, {kLanNumber, 0x2E, 0x00, 0x03, 0xD8, kIana1, kIana2}, 0xCC},
  };
  for (const Case& c : cases) {
    IPMIMsg request = MakeRequest(0x06, 0x00, {});
    std::copy(c.data.begin(), c.data.end(), request.CmdData);
    request.CmdDataLen = static_cast<uint8_t>(c.data.size());
    EXPECT_EQ(Call(c.handler, request).cc, c.cc) << c.data.size() << " bytes, NetFn " << int(c.data[1]);
  }
  // Command support of NetFn 2Eh, half 1: the terminal-mode command is never offered.
  const Response high = Ask(CmdGetCommandSupport, {kLanNumber, 0x6E, 0x00, kIana0, kIana1, kIana2});
  ASSERT_EQ(high.cc, 0x00);
  // Half 1 starts at command 80h, so A0h becomes 20h, which is bit 0 of byte 4. The set bit means
  // not supported.
  EXPECT_EQ(high.data[(0xA0 & 0x7F) / 8] & 0x01, 0x01);
  // Get Command Enables answers the enterprise number behind the mask.
  const Bytes enables = Enables(kLanNumber, 0x2E);
  ASSERT_EQ(enables.size(), 19u);
  EXPECT_EQ(Bytes(enables.end() - 3, enables.end()), (Bytes{kIana0, kIana1, kIana2}));
}

TEST_F(FirewallCommands, ConfigurableCommandsLeaveHostOnlyCommandsToTheHost) {
  const Response kcs = Ask(CmdGetConfigurableCommands, {kKcsHostNumber, 0x06, 0x00});
  const Response lan = Ask(CmdGetConfigurableCommands, {kLanNumber, 0x06, 0x00});
  ASSERT_EQ(kcs.cc, 0x00);
  ASSERT_EQ(lan.cc, 0x00);
  // A set bit means configurable here. 36h is set although no row supports it, so the configurable
  // view does not depend on support.
  EXPECT_EQ(kcs.data[6], 0xFF);   // 30h-37h
  EXPECT_EQ(lan.data[6], 0x50);   // 34h and 36h
  EXPECT_EQ(kcs.data[7], 0xBF);   // 38h-3Dh, 3Fh
  EXPECT_EQ(lan.data[7], 0xB1);   // without the session set-up
  EXPECT_EQ(kcs.data[12], 0x1A);  // 61h, 63h, 64h; Set Command Enables itself is not configurable
}

TEST_F(FirewallCommands, SetCommandEnablesChangesOnlyConfigurableSupportedCommands) {
  const Bytes current = Enables(kLanNumber, 0x06);
  ASSERT_EQ(current.size(), 16u);
  // Get Command Enables (61h) is configurable and supported: it can be switched off on the LAN alone.
  Bytes off = current;
  // Command 61h is bit 1 of byte 12. The rest of the mask is sent back as it was read, so this is
  // the only command that changes.
  off[0x61 / 8] &= static_cast<uint8_t>(~(1u << (0x61 % 8)));
  EXPECT_EQ(SetEnables(kLanNumber, 0x06, off).cc, 0x00);
  EXPECT_EQ(FirewallGetCmdEnable(kLanId, 0x0661), kFirewallDisabled);
  // Enables are kept per channel, so the host KCS still has the command.
  EXPECT_EQ(FirewallGetCmdEnable(kKcsHostId, 0x0661), kFirewallEnabled);
  EXPECT_EQ(Enables(kLanNumber, 0x06), off);

  struct Case {
    const char* what;
    uint8_t cmd;
  };
  const Case refused[] = {
      {"not configurable", 0x60},
      {"not supported", 0x03},
      {"host-only on a LAN", 0x33},
  };
  for (const Case& c : refused) {
    Bytes changed = off;
    // Flipping the bit makes the request differ from the current mask in exactly one command,
    // whichever way that bit stood. For 33h this is bit 3 of byte 6.
    changed[c.cmd / 8] ^= static_cast<uint8_t>(1u << (c.cmd % 8));
    EXPECT_EQ(SetEnables(kLanNumber, 0x06, changed).cc, 0x80) << c.what;
    // A refused request leaves the whole mask as it was.
    EXPECT_EQ(Enables(kLanNumber, 0x06), off) << c.what;
  }
  EXPECT_EQ(SetEnables(kLanNumber, 0x06, Bytes(15, 0xFF)).cc, 0xC7);
  // NetFn 2Eh needs three bytes of enterprise number besides the mask, so 16 mask bytes alone are
  // too short.
  EXPECT_EQ(SetEnables(kLanNumber, 0x2E, Bytes(16, 0xFF)).cc, 0xC7);
}

TEST_F(FirewallCommands, WritingBackTheEnablesAlsoDisablesConfigurableUnsupportedCommands) {
  // Warm Reset is configurable and has no row, so the mask shows it as 0; writing the mask back stores that 0.
  EXPECT_EQ(SetEnables(kKcsHostNumber, 0x06, Enables(kKcsHostNumber, 0x06)).cc, 0x00);
  EXPECT_EQ(FirewallGetCmdEnable(kKcsHostId, 0x0603), kFirewallDisabled);
}

TEST_F(FirewallCommands, SubFunctionSupportAndConfigurableMasks) {
  struct Case {
    const char* what;
    FirewallTest::Handler handler;
    Bytes request;
    Bytes response;
  };
  const uint8_t v = VersionByte();
  // Support masks are inverted and configurable masks are not: 0xC1 and 0x3E both name
  // sub-functions 1 to 5 of chassis control. Serial configuration reaches past sub-function 31, so
  // its masks take eight bytes instead of four. All zeros in a support mask rule nothing out,
  // while all zeros in a configurable mask allow no change.
  const Case cases[] = {
      {"chassis control support",
       CmdGetCommandSubFnSupport,
       {kKcsHostNumber, 0x00, 0x00, 0x02},
       {0x00, v, 0x10, 0xC1, 0xFF, 0xFF, 0xFF}},
      {"serial configuration support, both halves",
       CmdGetCommandSubFnSupport,
       {kKcsHostNumber, 0x0C, 0x00, 0x10},
       {0x00, v, 0x10, 0x01, 0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF}},
      {"host-only Clear Message Flags on a LAN",
       CmdGetCommandSubFnSupport,
       {kLanNumber, 0x06, 0x00, 0x30},
       {0x00, v, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"host-only Get Message Flags on a LAN",
       CmdGetCommandSubFnSupport,
       {kLanNumber, 0x06, 0x00, 0x31},
       {0x00, v, 0x10, 0x00, 0x00, 0x00, 0x00}},
      {"a command without support rows",
       CmdGetCommandSubFnSupport,
       {kLanNumber, 0x06, 0x00, 0x01},
       {0x00, v, 0x10, 0x00, 0x00, 0x00, 0x00}},
      {"chassis control configurable",
       CmdGetConfigurableCommandSubFn,
       {kLanNumber, 0x00, 0x00, 0x02},
       {0x3E, 0x00, 0x00, 0x00}},
      {"LAN configuration configurable",
       CmdGetConfigurableCommandSubFn,
       {kLanNumber, 0x0C, 0x00, 0x01},
       {0x02, 0xF7, 0x03, 0x00}},
      {"serial configuration configurable",
       CmdGetConfigurableCommandSubFn,
       {kLanNumber, 0x0C, 0x00, 0x10},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"host-only on a LAN configurable",
       CmdGetConfigurableCommandSubFn,
       {kLanNumber, 0x06, 0x00, 0x30},
       {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    IPMIMsg request = MakeRequest(0x06, 0x00, {});
    std::copy(c.request.begin(), c.request.end(), request.CmdData);
    request.CmdDataLen = static_cast<uint8_t>(c.request.size());
    const Response r = Call(c.handler, request);
    EXPECT_EQ(r.cc, 0x00) << c.what;
    EXPECT_EQ(r.data, c.response) << c.what;
  }
}

TEST_F(FirewallCommands, SubFunctionEnablesShowSupportedOnesAndSurviveARestart) {
  EXPECT_EQ(GetSubFn(kLanNumber, 0x00, 0x02).data, (Bytes{0x3E, 0x00, 0x00, 0x00}));
  // Sub-functions 1 to 34 are enabled: 0xFE leaves out 0, and 0x07 in byte 4 adds 32, 33 and 34.
  EXPECT_EQ(GetSubFn(kLanNumber, 0x0C, 0x10).data, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00}));

  // Chassis Control value 1 (power up) off on the LAN.
  EXPECT_EQ(SetSubFn({kLanNumber, 0x00, 0x00, 0x02, 0x3C, 0x00, 0x00, 0x00}).cc, 0x00);
  EXPECT_EQ(GetSubFn(kLanNumber, 0x00, 0x02).data, (Bytes{0x3C, 0x00, 0x00, 0x00}));
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, 0x0002, 1), 0u);
  EXPECT_EQ(FirewallGetSubFnEnable(kKcsHostId, 0x0002, 1), 1u);
  // Restart keeps only the NVRAM bytes and brings up the storage and firewall again, so the value
  // read afterwards must have been stored by the set command.
  Restart();
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, 0x0002, 1), 0u);
  EXPECT_EQ(GetSubFn(kLanNumber, 0x00, 0x02).data, (Bytes{0x3C, 0x00, 0x00, 0x00}));
}

TEST_F(FirewallCommands, SetSubFunctionEnablesRefusals) {
  struct Case {
    const char* what;
    Bytes request;
    uint8_t cc;
  };
  // The mask follows four leading bytes, so chassis control takes 8 bytes in all and serial
  // configuration 12. 0x7E asks for sub-function 6, which is not among the supported 1 to 5. The
  // last two rows differ in length alone, and the longer one gets 0xC7, so the length error wins
  // over the refusal of the command.
  const Case cases[] = {
      {"bad channel: the reading's own code", {0x0D, 0x00, 0x00, 0x02, 0x3E, 0x00, 0x00, 0x00}, 0xCC},
      {"DCMI NetFn", {kLanNumber, 0x2C, 0x00, 0x02, 0x3E, 0x00, 0x00, 0x00}, 0xCC},
      {"LUN 1", {kLanNumber, 0x00, 0x01, 0x02, 0x3E, 0x00, 0x00, 0x00}, 0xCC},
      {"unsupported sub-function", {kLanNumber, 0x00, 0x00, 0x02, 0x7E, 0x00, 0x00, 0x00}, 0x80},
      {"nothing configurable", {kLanNumber, 0x06, 0x00, 0x24, 0x0E, 0x00, 0x00, 0x00}, 0x80},
      {"not a configurable command", {kLanNumber, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 0x80},
      {"narrow command, wide request", {kLanNumber, 0x00, 0x00, 0x02, 0x3C, 0x00, 0x00, 0x00, 0x00}, 0xC7},
      {"wide command, narrow request", {kLanNumber, 0x0C, 0x00, 0x10, 0xFE, 0xFF, 0xFF, 0xFF}, 0xC7},
      {"host-only command on a LAN", {kLanNumber, 0x06, 0x00, 0x30, 0xFE, 0xFF, 0xFF, 0xFF}, 0x80},
      {"host-only command, long", {kLanNumber, 0x06, 0x00, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0xC7},
  };
  for (const Case& c : cases) {
    IPMIMsg request = MakeRequest(0x06, 0x62, {});
    std::copy(c.request.begin(), c.request.end(), request.CmdData);
    request.CmdDataLen = static_cast<uint8_t>(c.request.size());
    EXPECT_EQ(Call(CmdSetCommandSubFnEnables, request).cc, c.cc) << c.what;
  }
  // None of the refusals may leave a partial change behind, neither in the mask a reader sees nor
  // in the enable the firewall itself looks up.
  EXPECT_EQ(GetSubFn(kLanNumber, 0x00, 0x02).data, (Bytes{0x3E, 0x00, 0x00, 0x00}));
  EXPECT_EQ(FirewallGetSubFnEnable(kLanId, 0x0624, 1), 1u);
}

TEST_F(FirewallCommands, RepeatingTheCurrentSubFunctionEnablesAlwaysSucceeds) {
  // Every request repeats the present enables, so there is no changed bit to refuse. For command
  // 24h the mask 0x0F succeeds here, while 0x0E, which clears bit 0, gets 0x80 in the refusal
  // test.
  const Bytes requests[] = {
      {kLanNumber, 0x06, 0x00, 0x24, 0x0F, 0x00, 0x00, 0x00},  // nothing configurable
      {kLanNumber, 0x06, 0x00, 0x30, 0xFF, 0xFF, 0xFF, 0xFF},  // host-only on a LAN
      {kLanNumber, 0x06, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF},  // not configurable at all
      {kLanNumber, 0x0C, 0x00, 0x10, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00},
  };
  for (const Bytes& data : requests) {
    IPMIMsg request = MakeRequest(0x06, 0x62, {});
    std::copy(data.begin(), data.end(), request.CmdData);
    request.CmdDataLen = static_cast<uint8_t>(data.size());
    EXPECT_EQ(Call(CmdSetCommandSubFnEnables, request).cc, 0x00) << int(data[3]);
  }
}

TEST_F(FirewallCommands, OemNetFnIanaSupport) {
  struct Case {
    Bytes request;
    uint8_t cc;
  };
  // The response NetFn 2Fh is accepted like 2Eh, but a half selector as in 0x6E, a LUN other than
  // 0 or a NetFn outside the OEM group is not.
  const Case cases[] = {
      {{kOwnChannel, 0x2E, 0x00}, 0x00}, {{kLanNumber, 0x2F, 0x00}, 0x00}, {{kLanNumber, 0x30, 0x00}, 0xCC},
      {{kLanNumber, 0x6E, 0x00}, 0xCC},  {{kLanNumber, 0x2E, 0x01}, 0xCC}, {{0x0D, 0x2E, 0x00}, 0xCC},
  };
  for (const Case& c : cases) {
    IPMIMsg request = MakeRequest(0x06, 0x64, {});
    std::copy(c.request.begin(), c.request.end(), request.CmdData);
    request.CmdDataLen = static_cast<uint8_t>(c.request.size());
    const Response r = Call(CmdGetOEMNetFnIANASupport, request);
    EXPECT_EQ(r.cc, c.cc) << int(c.request[0]) << " " << int(c.request[1]) << " " << int(c.request[2]);
    if (c.cc == 0x00) {
      // The last three bytes are the enterprise number, least significant byte first.
      EXPECT_EQ(r.data, (Bytes{0x80, 0x12, kIana0, kIana1, 0x00}));
    }
  }
}

}  // namespace
