// The OEM custom fields of a trap: the alert string record, the OEM hook's data when it is usable, the end
// mark; and the choice of alert string by a policy entry's key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alerts_fixture.h"
#include "ipmistack/pef.h"
#include "os/guards.h"
#include "pef/pef.h"
#include "pef/pef_alert.h"
#include "pef/pet.h"

namespace {

std::vector<uint8_t> Fields(const std::string& text, const SELRecord* record = nullptr) {
  uint8_t buffer[kPETMaxOEMBytes] = {};
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const uint16_t length = PEFBuildOEMCustomFields(bytes, record, buffer);
  return std::vector<uint8_t>(buffer, buffer + length);
}

struct HookReply {
  uint16_t length;
  uint8_t first;
};
HookReply g_reply{};

uint32_t Hook(uint32_t operation, uintptr_t arg1, uintptr_t) {
  if (operation != kPEFHookOEMData) return 0;
  auto* request = reinterpret_cast<PEFOEMDataRequest*>(arg1);
  *request->length = g_reply.length;
  std::memset(request->data, 0xAB, kPEFOEMDataBytes);
  request->data[0] = g_reply.first;
  return 0;
}

class OEMFields : public ::testing::Test {
 protected:
  void TearDown() override { PEFRegisterPEFHookFunction(nullptr); }
};

TEST_F(OEMFields, AnAlertStringBecomesOneRecordOfAtMost48Characters) {
  EXPECT_EQ(Fields(""), std::vector<uint8_t>{0xC1}) << "no string record for an empty string";
  const std::vector<uint8_t> full = Fields(std::string(60, 'x'));
  ASSERT_EQ(full.size(), 3u + 48u + 1u);
  EXPECT_EQ(full[0], 0x80);
  EXPECT_EQ(full[1], 0x70);
  EXPECT_EQ(full[2], 0x01);
  EXPECT_EQ(full.back(), 0xC1);
}

TEST_F(OEMFields, TheHooksDataIsSentOnlyWhenUsable) {
  PEFRegisterPEFHookFunction(Hook);
  const SELRecord record{};
  const struct {
    HookReply reply;
    size_t hookBytes;
  } cases[] = {{{90, 0x11}, 90}, {{1, 0x11}, 1}, {{0, 0x11}, 0}, {{91, 0x11}, 0}, {{5, 0x00}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.reply.length << " first " << int{c.reply.first});
    g_reply = c.reply;
    EXPECT_EQ(Fields("ab", &record).size(), 3u + 2u + c.hookBytes + 1u);
  }
  g_reply = {90, 0x11};
  EXPECT_EQ(Fields(std::string(48, 'y'), &record).size(), kPETMaxOEMBytes) << "every part at its largest";
}

TEST_F(OEMFields, TheKeyChoosesAStringBySelectorOrByFilterAndSet) {
  const SemaphoreGuard lock(G_sPEFSemaphore, 100);
  ASSERT_TRUE(lock);
  ASSERT_GE(PEFGetLayout().strings, 1);
  const std::span<uint8_t> zero = PEFAlertStringZero();
  const std::span<uint8_t> one = PEFGetAlertStringSlot(1);
  ASSERT_FALSE(one.empty());
  std::fill(zero.begin(), zero.end(), 0);
  std::fill(one.begin(), one.end(), 0);
  zero[0] = 3, zero[1] = 5, zero[2] = 'Z';
  one[0] = 3, one[1] = 6, one[2] = 'O', one[3] = 'K';
  const auto text = [](uint8_t filter, uint8_t key) {
    const std::span<const uint8_t> s = PEFGetAlertString(filter, key);
    return std::string(s.begin(), s.end());
  };
  EXPECT_EQ(text(3, 0x00), "");
  EXPECT_EQ(text(3, 0x01), "OK");
  EXPECT_EQ(text(9, 0x85), "") << "no slot for filter 9";
  EXPECT_EQ(text(3, 0x85), "Z");
  EXPECT_EQ(text(3, 0x86), "OK");
  EXPECT_EQ(text(3, static_cast<uint8_t>(PEFGetLayout().strings + 1)), "") << "selector above S";
  std::fill(one.begin(), one.end(), 0);
  std::fill(zero.begin(), zero.end(), 0);
}

}  // namespace
