// The management port's temporary password: there is none until the framework sends one, so that session
// setup never takes an all-zero key for it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/yvo_glue.h"
#include "rmcp/rmcp.h"
#include "unit/session/lan_world.h"

namespace {

TEST(CmmPassword, NoneUntilTheEventThenItsFirstTwentyBytes) {
  StartLanWorld();
  ASSERT_EQ(LANNet_YVOInit(), 0u);
  uint8_t out[kCmmPasswordBytes];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(RMCPGetCmmTempPassword(out));
  const uint8_t zero[kCmmPasswordBytes] = {};
  EXPECT_EQ(std::memcmp(out, zero, sizeof out), 0);

  uint8_t data[128] = {};
  for (uint8_t i = 0; i < 24; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  YVOEventHandler(1, "some_other_event", 0, data);
  EXPECT_FALSE(RMCPGetCmmTempPassword(out)) << "another event sets nothing";
  YVOEventHandler(1, "cme_set_temp_passwd_event", 0, nullptr);
  EXPECT_FALSE(RMCPGetCmmTempPassword(out)) << "an event without data sets nothing";
  YVOEventHandler(1, "cme_set_temp_passwd_event", 0, data);
  ASSERT_TRUE(RMCPGetCmmTempPassword(out));
  EXPECT_EQ(std::memcmp(out, data, sizeof out), 0);
}

}  // namespace
