// The cipher-suite manager: the offer follows the stored security level from the start, the records of Get
// Channel Cipher Suites, and the matching of Open Session requests against a channel's privilege table.
#include "session/cipher_suites.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/config_framework.h"
#include "support/os_layer.h"

namespace {

constexpr uint8_t kChannel = 3;
constexpr uint8_t kChannelWithoutTable = 4;
// Registered once for kChannel, then rewritten by tests. The manager reads this array when it
// matches, not a copy taken at registration, so it must stay in place after the call. Row i
// belongs to the i-th suite on offer, not to suite number i.
uint8_t g_privileges[kCipherSuiteStandardRows] = {};

// The level outlives the test that sets it, so a test that depends on a level sets it first. A
// failed ASSERT leaves only this helper; the calling test goes on.
void SetLevel(uint32_t level) {
  ASSERT_EQ(yvo_config_set_int("ipmi_security_level", level, 1), 1);
  ASSERT_EQ(CipherSuiteMgrRenew(), 0u);
}

std::vector<uint8_t> Record(uint8_t index) {
  uint8_t data[kCipherSuiteRecordBytes];
  // Starts at EEh so that a call which leaves it unset cannot look like an empty record, the
  // normal answer past the end of a list.
  uint8_t length = 0xEE;
  EXPECT_EQ(CipherSuiteMgrGetRecord(kChannel, index, &length, data), 0u);
  return {data, data + length};
}

class CipherSuites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartOsLayerWithTicks();
    // Stored before the start: a restart must offer only what the level allows.
    ASSERT_EQ(yvo_config_set_int("ipmi_security_level", 1, 1), 1);
    ASSERT_EQ(CipherSuiteMgrInit(), 0u);
    ASSERT_EQ(CipherSuiteMgrRegisterChannelPriv(kChannel, g_privileges), 0u);
  }
  void SetUp() override {
    for (uint8_t& p : g_privileges) p = 4;
  }
};

TEST_F(CipherSuites, StartOffersWhatTheStoredLevelAllows) {
  // The first test of the program: nothing has renewed the choice since the start.
  uint8_t ids[kCipherSuiteStandardRows];
  ASSERT_EQ(CipherSuiteMgrGetCipherSuiteSupportNum(kChannel, 0), 2u);
  CipherSuiteMgrGetCipherSuiteSupportEntry(kChannel, ids);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 17);
  // The array is not initialised, so this zero shows that the call clears rows after the two it
  // fills.
  EXPECT_EQ(ids[2], 0);
  // Without bit 80h the record lists each algorithm once: authentication 1 and 3, integrity 1 and
  // 4 tagged 40h, confidentiality 1 tagged 80h. Suites 3 and 17 share the last, hence a single
  // 81h.
  EXPECT_EQ(Record(0x00), std::vector<uint8_t>({0x01, 0x03, 0x41, 0x44, 0x81}));
}

TEST_F(CipherSuites, LevelOneRecordsListBySuite) {
  SetLevel(1);
  // C0h opens each suite: C0 03 01 41 81 is suite 3 with algorithms 1, 1, 1, and C0 11 03 44 81 is
  // suite 17 with 3, 4, 1. These ten bytes fit in block 0, so index 81h is empty.
  EXPECT_EQ(Record(0x80), std::vector<uint8_t>({0xC0, 0x03, 0x01, 0x41, 0x81, 0xC0, 0x11, 0x03, 0x44, 0x81}));
  EXPECT_TRUE(Record(0x81).empty());
}

TEST_F(CipherSuites, DefaultTableRecordsComeInSixteenByteBlocks) {
  SetLevel(0);
  ASSERT_EQ(CipherSuiteMgrGetCipherSuiteSupportNum(kChannel, 0), 19u);
  // Nineteen suites of five bytes make 95: blocks 80h to 84h are full, 85h holds the last 15 and
  // later ones are empty. Index 01h asks for a second block of the algorithm list, which fits in
  // the first.
  const struct {
    uint8_t index;
    size_t length;
  } cases[] = {{0x80, 16}, {0x81, 16}, {0x85, 15}, {0x86, 0}, {0x90, 0}, {0xBF, 0}, {0x01, 0}};
  for (const auto& c : cases) EXPECT_EQ(Record(c.index).size(), c.length) << std::hex << int{c.index};
  // Suite 1 opens the stream: HMAC-SHA1, no integrity, no confidentiality.
  const std::vector<uint8_t> first = Record(0x80);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 5), std::vector<uint8_t>({0xC0, 1, 1, 0x40, 0x80}));
}

TEST_F(CipherSuites, PrivilegeReadCopiesOnlyTheSupportedSuites) {
  SetLevel(1);
  uint8_t out[kCipherSuiteStandardRows];
  ASSERT_EQ(CipherSuiteMgrGetChannelPriv(kChannel, out), 0u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>({4, 4, 0}));
}

struct MatchCase {
  const char* name;
  uint32_t level;
  std::vector<uint8_t> privileges;  // per supported suite
  CipherSuiteEntry request;         // id ignored
  uint8_t privilege;
  uint32_t status;
  CipherSuiteEntry matched;  // when status is 0
  uint8_t privilegeAfter;
};

constexpr uint8_t kAny = kCipherAlgorithmAny;

TEST_F(CipherSuites, MatchingFollowsPrivilegesAndListOrder) {
  // Level 1 offers suite 3 (1, 1, 1) and suite 17 (3, 4, 1). Role 0 asks for the highest
  // privilege, so rows {3, 4} give suite 17 and the privilege becomes 4. Role 2 finds no equal
  // row, takes suite 3 as the first higher one and stays 2.
  const MatchCase cases[] = {
      {"highest privilege, first in list order", 1, {4, 4}, {0, kAny, kAny, 1}, 0, 0, {0, 1, 1, 1}, 4},
      {"highest privilege wins over list order", 1, {3, 4}, {0, kAny, kAny, 1}, 0, 0, {0, 3, 4, 1}, 4},
      {"all any with role 0 matches nothing", 1, {4, 4}, {0, kAny, kAny, kAny}, 0, 0x11, {}, 0},
      {"fixed privilege takes an equal suite", 1, {3, 4}, {0, kAny, kAny, kAny}, 4, 0, {0, 3, 4, 1}, 4},
      {"fixed privilege else the first higher", 1, {3, 4}, {0, kAny, kAny, kAny}, 2, 0, {0, 1, 1, 1}, 2},
      {"fixed privilege above every suite", 1, {3, 3}, {0, kAny, kAny, kAny}, 4, 0x11, {}, 4},
      {"no offered suite has the algorithms", 1, {4, 4}, {0, 2, kAny, kAny}, 0, 0x11, {}, 0},
      {"authentication 5", 1, {4, 4}, {0, 5, kAny, kAny}, 0, 0x04, {}, 0},
      {"integrity 5", 1, {4, 4}, {0, kAny, 5, kAny}, 0, 0x05, {}, 0},
      {"confidentiality 4", 1, {4, 4}, {0, kAny, kAny, 4}, 0, 0x10, {}, 0},
      {"suite 0 is never offered", 0, std::vector<uint8_t>(19, 4), {0, 0, 0, 0}, 0, 0x11, {}, 0},
  };
  for (const MatchCase& c : cases) {
    SetLevel(c.level);
    for (size_t i = 0; i < c.privileges.size(); ++i) g_privileges[i] = c.privileges[i];
    CipherSuiteEntry request = c.request;
    uint8_t privilege = c.privilege;
    EXPECT_EQ(CipherSuiteMgrFindMatchedCipherSuite(kChannel, &request, &privilege), c.status) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(request.authentication, c.matched.authentication) << c.name;
    EXPECT_EQ(request.integrity, c.matched.integrity) << c.name;
    EXPECT_EQ(request.confidentiality, c.matched.confidentiality) << c.name;
    EXPECT_EQ(privilege, c.privilegeAfter) << c.name;
  }
}

TEST_F(CipherSuites, AChannelWithoutAPrivilegeTableMatchesNothing) {
  SetLevel(0);
  // Suite 17's algorithms, so the refusal comes from the channel and not from the request.
  CipherSuiteEntry request{0, 3, 4, 1};
  uint8_t privilege = 4;
  EXPECT_EQ(CipherSuiteMgrFindMatchedCipherSuite(kChannelWithoutTable, &request, &privilege), 0x11u);
  uint8_t length = 0;
  uint8_t data[kCipherSuiteRecordBytes];
  EXPECT_EQ(CipherSuiteMgrGetRecord(kChannelWithoutTable, 0x80, &length, data), 1u);
}

TEST_F(CipherSuites, AnUnreadableLevelOffersNothingUntilTheNextChoice) {
  SetLevel(2);
  ASSERT_EQ(yvo_config_set_str("ipmi_security_level", "not a number", 1), 1);
  // A failed renewal drops the earlier choice instead of keeping it: the count goes from 1 to 0.
  EXPECT_EQ(CipherSuiteMgrRenew(), 1u);
  EXPECT_EQ(CipherSuiteMgrGetCipherSuiteSupportNum(kChannel, 0), 0u);
  CipherSuiteEntry request{0, 3, 4, 1};
  uint8_t privilege = 0;
  EXPECT_EQ(CipherSuiteMgrFindMatchedCipherSuite(kChannel, &request, &privilege), 0x11u);
  SetLevel(2);
  EXPECT_EQ(CipherSuiteMgrGetCipherSuiteSupportNum(kChannel, 0), 1u);
}

TEST_F(CipherSuites, AStandardTableWithAnIdAboveNineteenIsRefusedWhole) {
  SetLevel(1);
  CipherSuiteEntry table[kCipherSuiteStandardRows];
  for (uint8_t i = 0; i < kCipherSuiteStandardRows; ++i) table[i] = {i, 0, 0, 0};
  // The seven rows before this one have valid ids. The count of 2 afterwards shows that none of
  // them was taken over and that the choice of level 1 stands.
  table[7].id = 20;
  EXPECT_EQ(CipherSuiteMgrRegisterSuiteTable(table, nullptr), 1u);
  EXPECT_EQ(CipherSuiteMgrGetCipherSuiteSupportNum(kChannel, 0), 2u);
}

}  // namespace
