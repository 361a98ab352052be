// The framework's byte values, fixed-size text slots and counter, over the board's configuration store.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/config_framework.h"

namespace {

TEST(ConfigFrameworkCalls, BytesRoundTripIncludingZerosAndRefuseSmallBuffers) {
  const std::array<uint8_t, 5> value = {0x00, 0xFF, 0x10, 0x00, 0x7E};
  ASSERT_EQ(yvo_config_set("test_blob", value.data(), value.size(), 0), 1);
  std::array<uint8_t, 8> out{};
  uint32_t length = out.size();
  ASSERT_EQ(yvo_config_get("test_blob", out.data(), &length), 0);
  ASSERT_EQ(length, value.size());
  EXPECT_TRUE(std::equal(value.begin(), value.end(), out.begin()));
  uint32_t tooSmall = 4;
  EXPECT_NE(yvo_config_get("test_blob", out.data(), &tooSmall), 0);
  EXPECT_NE(yvo_config_get("test_blob", out.data(), &tooSmall), kYvoConfigAbsent);
  uint32_t any = out.size();
  EXPECT_EQ(yvo_config_get("test_blob_missing", out.data(), &any), kYvoConfigAbsent);
  ASSERT_EQ(yvo_config_set_str("test_not_hex", "zz", 0), 1);
  EXPECT_NE(yvo_config_get("test_not_hex", out.data(), &any), 0);
}

TEST(ConfigFrameworkCalls, IncrementStartsFromZeroAndTextSlotsStayTerminated) {
  ASSERT_EQ(yvo_config_incr_int("test_counter", 1), 1);
  ASSERT_EQ(yvo_config_incr_int("test_counter", 1), 1);
  uint32_t count = 0;
  ASSERT_NE(yvo_config_get_int("test_counter", &count), 0);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(yvo_config_set_str("test_slot", "public-community-string", 0), 1);
  char slot[18];
  ASSERT_NE(yvo_config_get_str_n("test_slot", slot, sizeof slot), 0);
  EXPECT_STREQ(slot, "public-community-");
}

}  // namespace
