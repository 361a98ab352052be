// Which messages a trace must blank.
#include "core/secrets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

IPMIMsg Message(uint8_t netFn, uint8_t cmd, std::vector<uint8_t> data) {
  IPMIMsg msg{};
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2 | 1);  // a LUN must not disturb the NetFn test
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  if (!data.empty()) std::memcpy(msg.CmdData, data.data(), data.size());
  return msg;
}

struct SecretCase {
  const char* what;
  uint8_t netFn;
  uint8_t cmd;
  std::vector<uint8_t> data;
  bool secret;
};

const SecretCase kCases[] = {
    {"Set User Password request", 0x06, 0x47, {0x02, 0x02, 'p', 'w'}, true},
    {"Set User Password response", 0x07, 0x47, {0x00}, true},
    {"Set Channel Security Keys request", 0x06, 0x56, {0x01, 0x01, 0x00}, true},
    {"Set Channel Security Keys response with key", 0x07, 0x56, {0x00, 0x00, 0xAA, 0xBB}, true},
    {"Manufacturing Test On", 0x06, 0x05, {'k', 'e', 'y'}, true},
    {"OEM 3Ah/64h", 0x3A, 0x64, {0x01}, true},
    {"OEM 3Ah/79h", 0x3A, 0x79, {0x01}, true},
    {"OEM 2Eh/97h", 0x2E, 0x97, {0x01}, true},
    {"group 52h answer of 2Ch/02h", 0x2D, 0x02, {0x00, 0x52, 0x11}, true},
    {"2Ch/02h answer of another group", 0x2D, 0x02, {0x00, 0xDC, 0x11}, false},
    {"2Ch/02h request naming group 52h", 0x2C, 0x02, {0x52}, false},
    {"2Ch/02h answer with only a completion code", 0x2D, 0x02, {0xC1}, false},
    {"Get Device ID", 0x06, 0x01, {}, false},
    {"Get User Name", 0x06, 0x46, {0x02}, false},
    {"47h of another NetFn", 0x0A, 0x47, {0x01}, false},
};

TEST(SecretsTest, RecognisesEverySecretCarryingMessage) {
  for (const SecretCase& c : kCases) {
    EXPECT_EQ(IpmiMsgCarriesSecret(Message(c.netFn, c.cmd, c.data)), c.secret) << c.what;
  }
}

TEST(SecretsTest, TraceCopyBlanksOnlySecretData) {
  const IPMIMsg password = Message(0x06, 0x47, {0x02, 0x02, 's', 'e', 'c', 'r', 'e', 't'});
  const IPMIMsg traced = IpmiMsgForTrace(password);
  EXPECT_EQ(traced.CmdId, 0x47);
  EXPECT_EQ(traced.CmdDataLen, password.CmdDataLen);
  for (uint8_t byte : traced.CmdData) ASSERT_EQ(byte, 0);

  const IPMIMsg plain = Message(0x06, 0x01, {0x20, 0x81});
  EXPECT_EQ(std::memcmp(IpmiMsgForTrace(plain).CmdData, plain.CmdData, sizeof plain.CmdData), 0);
}

}  // namespace
