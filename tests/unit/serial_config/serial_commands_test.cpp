// The serial/modem commands and the terminal SYS server as the dispatcher calls them: target channel checks,
// the records handed to the serial channel and the answers built from its reply, and the privilege and
// argument rules the server applies to a request whoever built it.
#include "serial/serial_commands.h"

#include <gtest/gtest.h>

#include "core/enterprise_numbers.h"
#include "firewall/firewall.h"
#include "ipmistack/command.h"
#include "ipmistack/firewall.h"
#include "serial_config_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSerialNumber = 0x02;
constexpr uint8_t kLanNumber = 0x01;
constexpr uint8_t kPrivUser = 2;
constexpr uint8_t kPrivOperator = 3;
constexpr uint8_t kPrivAdministrator = 4;
constexpr uint8_t kIana[3] = {kTerminalSysEnterpriseNumber & 0xFF, (kTerminalSysEnterpriseNumber >> 8) & 0xFF,
                              (kTerminalSysEnterpriseNumber >> 16) & 0xFF};

struct Answer {
  uint8_t cc;
  Bytes data;
  bool operator==(const Answer&) const = default;
};
[[maybe_unused]] void PrintTo(const Answer& a, std::ostream* out) {
  *out << "cc " << std::hex << int(a.cc) << " data";
  for (uint8_t b : a.data) *out << " " << int(b);
}

// The serial channel of port 0 in terminal mode, as a SYS request needs it.
class SerialCommands : public SerialConfig {
 protected:
  void SetUp() override {
    SerialConfig::SetUp();
    ASSERT_EQ(Set(0, 3, {0x84}), 0x00);
  }
  Answer Call(CmdHandler handler, Bytes data, uint8_t fromChannel = kKcsChannelId, uint8_t privilege = 4) {
    IPMIMsg request{};
    request.SrcChn = static_cast<uint8_t>(fromChannel << 4);
    request.Priv = privilege;
    request.CmdDataLen = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), request.CmdData);
    uint8_t length = 0xEE;
    uint8_t response[kIpmiMaxDataLen] = {};
    const uint8_t cc = handler(&request, &length, response);
    return {cc, Bytes(response, response + (cc == 0 ? length : 0))};
  }
  // A terminal SYS request from the serial channel in terminal mode.
  Answer Sys(uint8_t privilege, Bytes subCodeAndArguments) {
    Bytes data(kIana, kIana + 3);
    data.insert(data.end(), subCodeAndArguments.begin(), subCodeAndArguments.end());
    return Call(CmdTerminalSYS, data, kSerialChannelId, privilege);
  }
};

TEST_F(SerialCommands, SetAndGetReachTheSerialChannel) {
  EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 4, 0x05}), (Answer{0x00, {}}));
  EXPECT_EQ(Call(CmdGetSerModemConfigParam, {kSerialNumber, 4, 0, 0}), (Answer{0x00, {0x11, 0x05}}));
  // Bit 7 asks for the revision only; 0Eh is the requester's own channel.
  EXPECT_EQ(Call(CmdGetSerModemConfigParam, {0x80 | kSerialNumber, 4, 0, 0}), (Answer{0x00, {0x11}}));
  EXPECT_EQ(Call(CmdGetSerModemConfigParam, {0x0E, 7, 0, 0}, kSerialChannelId), (Answer{0x00, {0x11, 0x00, 0x07}}));
  // The channel's own completion codes come through.
  EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 7, 0x00, 0x0B}).cc, 0xC9);
  EXPECT_EQ(Call(CmdGetSerModemConfigParam, {kSerialNumber, 9, 0, 0}).cc, 0x80);
}

TEST_F(SerialCommands, TargetChannelAndLengthChecks) {
  struct Case {
    CmdHandler handler;
    Bytes data;
    uint8_t cc;
  };
  const Case cases[] = {
      {CmdSetSerModemConfigParam, Bytes(2 + 19, 0x00), 0xC7},    // more than 18 data bytes
      {CmdSetSerModemConfigParam, {kLanNumber, 4, 0x05}, 0xCC},  // not a serial channel
      {CmdSetSerModemConfigParam, {0x10 | kSerialNumber, 4, 0x05}, 0xCC},
      {CmdSetSerModemConfigParam, {0x06, 4, 0x05}, 0xCC},  // no such channel
      {CmdGetSerModemConfigParam, {0x40 | kSerialNumber, 4, 0, 0}, 0xCC},
      {CmdGetSerModemConfigParam, {kSerialNumber, 4, 0, 1}, 0xCC},  // block selector
      {CmdGetSerModemConfigParam, {0x0E, 4, 0, 0}, 0xCC},           // asked on the KCS: not serial
      {CmdSetSerModemMux, {kSerialNumber, 9}, 0xCC},
      {CmdSetSerModemMux, {0x10 | kSerialNumber, 0}, 0xCC},
      {CmdSetSerModemMux, {kLanNumber, 0}, 0xCC},  // the LAN channel does not take it
      {CmdSetSerRoutingMux, {kSerialNumber, 0, 5}, 0xCC},
      {CmdSetSerRoutingMux, {0x20 | kSerialNumber, 0, 1}, 0xCC},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.handler, c.data).cc, c.cc) << int(c.data[0]) << " " << int(c.data[1]);
  EXPECT_EQ(Get(0, 4).second, Bytes{0x02});
}

// The requester's firewall service with every sub-function of one command enabled but those given.
class RequesterFirewall {
 public:
  RequesterFirewall(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> disabled) {
    memory_.assign(FirewallQueryServiceMemSize(), 0);
    EXPECT_EQ(FirewallRegisterService(kKcsChannelId, memory_.data()), 1u);
    uint32_t mask = 0xFFFFFFFF;
    for (uint8_t subFn : disabled) mask &= ~(1u << subFn);
    const uint8_t bits[4] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8),
                             static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 24)};
    EXPECT_EQ(FirewallSetSubFnEnables(kKcsChannelId, netFn, cmd, 0, bits), 1u);
  }
  ~RequesterFirewall() { FirewallUnregisterService(kKcsChannelId); }
  RequesterFirewall(const RequesterFirewall&) = delete;
  RequesterFirewall& operator=(const RequesterFirewall&) = delete;

 private:
  std::vector<uint8_t> memory_;
};

TEST_F(SerialCommands, SetConfigurationAsksTheFirewallForEveryParameterSubFunction) {
  for (uint8_t disabled : {25, 26, 27}) {
    const RequesterFirewall firewall(0x0C, 0x10, {disabled});
    EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 40, 0x00}).cc, 0xD6) << int(disabled);
    EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 4, 0x05}).cc, 0x00) << int(disabled);
  }
  {
    const RequesterFirewall firewall(0x0C, 0x10, {10});
    EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 6, 0x00}).cc, 0xD6);
    EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 7, 0x00, 0x07}).cc, 0x00);
  }
  {
    // A channel number other than 0 and 0Fh is a sub-function of its own.
    const RequesterFirewall firewall(0x0C, 0x10, {kSerialNumber});
    EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 4, 0x05}).cc, 0xD6);
  }
  // With every sub-function enabled the parameter reaches the channel, which does not serve 40.
  EXPECT_EQ(Call(CmdSetSerModemConfigParam, {kSerialNumber, 40, 0x00}).cc, 0x80);
}

TEST_F(SerialCommands, AStatusQueryPassesAMuxFirewallThatRefusesTheRest) {
  const RequesterFirewall firewall(0x0C, 0x12, {0, 3});
  EXPECT_EQ(Call(CmdSetSerModemMux, {kSerialNumber, 0}).cc, 0x00);
  EXPECT_EQ(Call(CmdSetSerModemMux, {kSerialNumber, 3}).cc, 0xD6);
}

TEST_F(SerialCommands, MuxAndRoutingAnswersComeFromTheSerialChannel) {
  // Status: one byte. The built-in access mode is "disabled", so the start gave the line to the system: the
  // status was read (bit 1), the mux is not at the BMC (bit 0 clear), nothing is blocked.
  EXPECT_EQ(Call(CmdSetSerModemMux, {kSerialNumber, 0}), (Answer{0x00, {0x02}}));
  // The port shares the line (escape switching and parameter 51's channel): the routing setting reads 1.
  EXPECT_EQ(Call(CmdSetSerRoutingMux, {kSerialNumber, 0x5A, 0}), (Answer{0x00, {0x01}}));
  EXPECT_EQ(Call(FakeCmdModenConnectionActive, {}), (Answer{0x00, {}}));
}

TEST_F(SerialCommands, TheSysServerAnswersOnlyTerminalRequests) {
  Bytes data(kIana, kIana + 3);
  data.push_back(0x12);
  ASSERT_EQ(Set(0, 3, {0x81}), 0x00);  // basic mode
  EXPECT_EQ(Call(CmdTerminalSYS, data, kSerialChannelId).cc, 0xC1);
  EXPECT_EQ(Call(CmdTerminalSYS, data, kKcsChannelId).cc, 0xC1);
  ASSERT_EQ(Set(0, 3, {0x84}), 0x00);
  EXPECT_EQ(Call(CmdTerminalSYS, {0x00, 0x00, 0x00, 0x12}, kSerialChannelId).cc, 0xC1) << "another maker";
  EXPECT_EQ(Call(CmdTerminalSYS, Bytes(kIana, kIana + 3), kSerialChannelId).cc, 0xC7);
  EXPECT_EQ(Sys(kPrivAdministrator, {0x00}).cc, 0xCC);
  EXPECT_EQ(Sys(kPrivAdministrator, {0x13}).cc, 0xCC);
  EXPECT_EQ(Sys(kPrivAdministrator, {0x80}).cc, 0xC1) << "no OEM route hook";
}

// The text decoder refuses these too, but the request may be typed as hexadecimal bytes by anyone logged in.
TEST_F(SerialCommands, TheServerAppliesTheSysPrivilegesAndArgumentCounts) {
  struct Case {
    uint8_t privilege;
    Bytes request;
    uint8_t cc;
  };
  const Case cases[] = {
      {kPrivUser, {0x31, 0x01}, 0xD4},  // power off
      {kPrivUser, {0x21}, 0xD4},        // reset
      {kPrivUser, {0x01, 0x80, 0x04, 0x00, 0x00, 0x00}, 0xD4},
      {kPrivUser, {0x02, 0x05, 0x80, 0x04, 0x00, 0x00, 0x00}, 0xD4},
      {kPrivUser, {0x11, 0x05, 0x00, 0x00}, 0xD4},
      {kPrivUser, {0x51, 0x00}, 0xD4},
      {kPrivOperator, {0x03, 0x27, 0x11}, 0xD4},  // terminal configuration is the administrator's
      {kPrivOperator, {0x12}, 0xD4},
      {kPrivOperator, {0x01, 0xC0, 0x04, 0x00, 0x00, 0x00}, 0xD4},  // boot flags with bit 6 of h1
      {kPrivAdministrator, {0x01, 0x80, 0x04, 0x00, 0x00}, 0xC7},
      {kPrivAdministrator, {0x03, 0x27}, 0xC7},
      {kPrivAdministrator, {0x31}, 0xC7},
      {kPrivAdministrator, {0x41}, 0xC7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sys(c.privilege, c.request).cc, c.cc) << int(c.request[0]) << " at privilege " << int(c.privilege);
  }
}

TEST_F(SerialCommands, TerminalConfigurationThroughTheServer) {
  const Answer query = Sys(kPrivAdministrator, {0x12});
  EXPECT_EQ(query, (Answer{0x00, {kIana[0], kIana[1], kIana[2], 0x12, 0x27, 0x11, 0x27, 0x11}}));
  EXPECT_EQ(Sys(kPrivAdministrator, {0x03, 0x40 | 0x25, 0x11}), (Answer{0x00, {kIana[0], kIana[1], kIana[2], 0x03}}));
  EXPECT_EQ(Sys(kPrivAdministrator, {0x12}).data, (Bytes{kIana[0], kIana[1], kIana[2], 0x12, 0x27, 0x11, 0x25, 0x11}));
  EXPECT_EQ(Sys(kPrivAdministrator, {0x03, 0x27, 0x13}).cc, 0xCC);
}

TEST_F(SerialCommands, APowerActionTheHostRefusesIsNotReportedAsDone) {
  // The host is off: a reset cannot be done, and the answer says so.
  EXPECT_EQ(Sys(kPrivOperator, {0x21}).cc, 0xD5);
}

TEST_F(SerialCommands, TheHealthQueryCarriesTheSummary) {
  const Answer health = Sys(kPrivUser, {0x41, 0x01});
  ASSERT_EQ(health.cc, 0x00);
  ASSERT_EQ(health.data.size(), 3u + 1 + 1 + 9);
  EXPECT_EQ(health.data[3], 0x41);
  EXPECT_EQ(health.data[4], 0x01);
}

}  // namespace
