// The default-value table: the sub-table chosen by the size asked, version 1 and 2 tables, relative and
// absolute offsets, and the board's own table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal/default_table.h"
#include "ipmistack/hal.h"

namespace {

// Builds a table of contents with the given entries per sub-table (key, then value bytes).
class TocBuilder {
 public:
  TocBuilder(uint8_t version, bool relative) : version_(version), relative_(relative) {}
  void Add(size_t subTable, uint8_t k0, uint8_t k1, uint8_t k2, std::vector<uint8_t> value) {
    std::vector<uint8_t> entry = {k0, k1, k2};
    value.resize(G_su8DefaultTableDataSize[subTable], 0);
    entry.insert(entry.end(), value.begin(), value.end());
    entries_[subTable].push_back(entry);
  }
  const uint8_t* Build() {
    bytes_.assign(4 + 8 * 8, 0);
    bytes_[0] = version_;
    bytes_[1] = relative_ ? 1 : 0;
    std::vector<size_t> starts;
    for (size_t k = 0; k < 8; ++k) {
      starts.push_back(bytes_.size());
      for (const auto& entry : entries_[k]) bytes_.insert(bytes_.end(), entry.begin(), entry.end());
    }
    for (size_t k = 0; k < 8; ++k) {
      const uintptr_t where = relative_ ? starts[k] : reinterpret_cast<uintptr_t>(bytes_.data() + starts[k]);
      const uint32_t offset = static_cast<uint32_t>(where);
      const uint32_t count = static_cast<uint32_t>(entries_[k].size()) | 0xABCD0000u;  // high half not read
      std::memcpy(&bytes_[4 + 8 * k], &offset, 4);
      std::memcpy(&bytes_[8 + 8 * k], &count, 4);
    }
    return bytes_.data();
  }

 private:
  uint8_t version_;
  bool relative_;
  std::vector<std::vector<std::vector<uint8_t>>> entries_ = std::vector<std::vector<std::vector<uint8_t>>>(8);
  std::vector<uint8_t> bytes_;
};

class DefaultTable : public ::testing::Test {
 protected:
  void TearDown() override {
    G_DefaultTableTOCPtr = saved_;
    DefaultTableInit();
  }
  void Use(TocBuilder& builder) {
    G_DefaultTableTOCPtr = builder.Build();
    ASSERT_EQ(DefaultTableInit(), 0u);
  }
  const uint8_t* saved_ = G_DefaultTableTOCPtr;
};

TEST_F(DefaultTable, OnlyTheSubTableOfTheSizeIsSearched) {
  TocBuilder toc(2, true);
  toc.Add(1, 0, 1, 3, {192, 0, 2, 9});
  toc.Add(2, 0, 7, 10, {0x34, 0x12});  // filed under a larger size than it is asked with
  toc.Add(7, 0, 7, 31, {'x'});
  Use(toc);

  uint8_t out[66] = {};
  EXPECT_EQ(RawGetDefault(0, 1, 3, 4, out), 0u);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(RawGetDefault(0, 1, 3, 2, out), 0u);   // size 2 picks sub-table 1 too
  EXPECT_EQ(RawGetDefault(0, 7, 10, 2, out), 1u);  // lives in sub-table 2: not found
  EXPECT_EQ(RawGetDefault(0, 7, 31, 64, out), 0u);
  EXPECT_EQ(out[0], 'x');
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(RawGetDefault(0, 7, 31, 66, out), 1u);  // no sub-table holds 66 bytes
  EXPECT_EQ(out[0], 0xEE);                          // untouched
  EXPECT_EQ(RawGetDefault(0, 0xFF, 3, 1, out), 1u);
  EXPECT_EQ(RawGetDefault(0, 1, 0xFF, 1, out), 1u);
}

TEST_F(DefaultTable, VersionOneHasNoEighthSubTable) {
  TocBuilder toc(1, true);
  toc.Add(6, 0, 7, 17, {1, 2, 3});
  toc.Add(7, 0, 7, 31, {'x'});
  Use(toc);
  uint8_t out[65] = {};
  EXPECT_EQ(RawGetDefault(0, 7, 17, 53, out), 0u);
  EXPECT_EQ(RawGetDefault(0, 7, 31, 54, out), 1u);
}

TEST_F(DefaultTable, AbsoluteAddressesAreTakenAsThey) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "absolute sub-table addresses are 32-bit words";
  TocBuilder toc(2, false);
  toc.Add(0, 3, 5, 1, {0x42});
  Use(toc);
  uint8_t out = 0;
  EXPECT_EQ(RawGetDefault(3, 5, 1, 1, &out), 0u);
  EXPECT_EQ(out, 0x42);
}

TEST_F(DefaultTable, NoTableFindsNothing) {
  G_DefaultTableTOCPtr = nullptr;
  ASSERT_EQ(DefaultTableInit(), 0u);
  uint8_t out = 0;
  EXPECT_EQ(RawGetDefault(0, 0, 5, 1, &out), 1u);
}

// The board's table holds what the start-up and the modules ask for, with the sizes they ask.
TEST_F(DefaultTable, BoardTableServesTheProductStrings) {
  ASSERT_EQ(DefaultTableInit(), 0u);
  char name[33] = {};
  ASSERT_EQ(RawGetDefault(0, 7, 30, 32, name), 0u);
  EXPECT_STREQ(name, "IPMI Stack Reference Board");
  char info[65] = {};
  EXPECT_EQ(RawGetDefault(0, 7, 31, 64, info), 0u);
  uint8_t total[2] = {};
  ASSERT_EQ(RawGetDefault(0, 7, 13, 2, total), 0u);
  EXPECT_EQ(total[0] | total[1] << 8, 500);
  uint8_t address[4] = {};
  ASSERT_EQ(RawGetDefault(0, 1, 3, 4, address), 0u);
  EXPECT_EQ(address[3], 2);
}

}  // namespace
