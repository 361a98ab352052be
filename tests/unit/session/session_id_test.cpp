// Session IDs: the counter byte never shows 0, a new ID is never one a slot in use holds, and the ID check takes
// only live slots of the asking layer's own type, so one layer's session cannot be entered through the other.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "session/session_table.h"
#include "unit/session/lan_world.h"

namespace {

class SessionIds : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLanWorld();
    table_ = SessionTableOf(kChannelMain);
    ASSERT_NE(table_, nullptr);
    ResetSlots(*table_);
  }
  void TearDown() override { ResetSlots(*table_); }
  SessionTable* table_ = nullptr;
};

TEST_F(SessionIds, CounterRunsOneTo255AndNeverZero) {
  std::set<uint8_t> seen;
  for (int i = 0; i < 600; ++i) {
    uint8_t id[4] = {};
    IPMISessionCtrlGenIPMISessionID(kChannelMain, 7, 3, id);
    ASSERT_NE(id[1], 0) << "call " << i;
    EXPECT_EQ(id[0], 3);
    EXPECT_EQ(id[2], 7);
    EXPECT_EQ(id[3], kChannelMain);
    seen.insert(id[1]);
  }
  EXPECT_EQ(seen.size(), 255u);
}

TEST_F(SessionIds, NoSlotGivesFFhAndLeavesTheCounter) {
  const uint8_t before = table_->sessionIdCounter;
  uint8_t id[4] = {};
  IPMISessionCtrlGenIPMISessionID(kChannelMain, 0, kNoSlot, id);
  EXPECT_EQ(id[0], 0xFF);
  EXPECT_EQ(id[1], 0xFF);
  EXPECT_EQ(table_->sessionIdCounter, before);
}

// A slot holding {0, 200} (or {0, 255} and {0, 1} across the wrap), with the counter at the first of them.
struct InUseCase {
  const char* name;
  uint8_t slot;  // of slots[]: 0-7 active, 8-15 setup
  uint8_t type;
  uint8_t state;
  bool temporary;  // the ID is the v1.5 temporary one
  uint8_t counterBefore;
  uint8_t expected;
};

constexpr InUseCase kInUseCases[] = {
    {"RMCP+ session begun in setup slot 0, active in slot 1", 1, kSlotTypeV20, kSlotStateActive, false, 200, 201},
    {"RMCP+ setup in setup slot 0", kSetupSlotBase, kSlotTypeV20, kSlotStateSetup1, false, 200, 201},
    {"v1.5 temporary ID", 3, kSlotTypeV15, kSlotStateSetup1, true, 200, 201},
    {"a closed slot's leftover ID is free", 1, kSlotTypeFree, kSlotStateFree, false, 200, 200},
    {"skipped across the wrap, never 0", 1, kSlotTypeV20, kSlotStateActive, false, 255, 2},
};

class SessionIdInUse : public SessionIds, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(SessionIdInUse, NewIdSkipsEveryIdInUse) {
  const InUseCase& c = GetParam();
  const uint8_t device = table_->deviceByte;
  SessionSlot& slot = table_->slots[c.slot];
  slot.type = c.type;
  slot.state = c.state;
  (c.temporary ? slot.v15.tempSessionId : slot.sessionId) = {0, c.counterBefore, device, kChannelMain};
  if (c.counterBefore == 255) {
    SessionSlot& other = table_->slots[2];
    other.type = kSlotTypeV20;
    other.state = kSlotStateActive;
    other.sessionId = {0, 1, device, kChannelMain};
  }
  table_->sessionIdCounter = c.counterBefore;
  uint8_t id[4] = {};
  IPMISessionCtrlGenIPMISessionID(kChannelMain, device, 0, id);
  EXPECT_EQ(id[1], c.expected) << c.name;
  EXPECT_EQ(id[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, SessionIdInUse, ::testing::ValuesIn(kInUseCases));

struct IdCase {
  const char* name;
  uint8_t slotType;   // of slot 2
  uint8_t slotState;  // of slot 2
  uint8_t askedType;
  uint8_t idBytes[4];
  bool valid;
};

// Slot 2 holds the ID {2, 9, device 0, channel 1}.
constexpr IdCase kIdCases[] = {
    {"RMCP+ session found by RMCP+", kSlotTypeV20, kSlotStateActive, kSlotTypeV20, {2, 9, 0, 1}, true},
    {"RMCP+ session refused to v1.5", kSlotTypeV20, kSlotStateActive, kSlotTypeV15, {2, 9, 0, 1}, false},
    {"v1.5 session refused to RMCP+", kSlotTypeV15, kSlotStateActive, kSlotTypeV20, {2, 9, 0, 1}, false},
    {"v1.5 session found by v1.5", kSlotTypeV15, kSlotStateActive, kSlotTypeV15, {2, 9, 0, 1}, true},
    {"v1.5 active with another counter", kSlotTypeV15, kSlotStateActive, kSlotTypeV15, {2, 8, 0, 1}, false},
    {"v1.5 in setup takes any counter", kSlotTypeV15, kSlotStateSetup1, kSlotTypeV15, {2, 8, 0, 1}, true},
    {"free v1.5 slot is no session", kSlotTypeV15, kSlotStateFree, kSlotTypeV15, {2, 9, 0, 1}, false},
    {"closed RMCP+ slot keeps its ID but no match", kSlotTypeFree, kSlotStateFree, kSlotTypeV20, {2, 9, 0, 1}, false},
    {"wrong device byte", kSlotTypeV20, kSlotStateActive, kSlotTypeV20, {2, 9, 1, 1}, false},
    {"wrong channel", kSlotTypeV20, kSlotStateActive, kSlotTypeV20, {2, 9, 0, 2}, false},
    {"slot byte above 7", kSlotTypeV20, kSlotStateActive, kSlotTypeV20, {8, 9, 0, 1}, false},
};

class SessionIdCheck : public SessionIds, public ::testing::WithParamInterface<IdCase> {};

TEST_P(SessionIdCheck, MatchesOnlyOwnLiveSlots) {
  const IdCase& c = GetParam();
  SessionSlot& slot = table_->slots[2];
  slot.type = c.slotType;
  slot.state = c.slotState;
  slot.sessionId = {2, 9, 0, kChannelMain};
  uint8_t found = kNoSlot;
  EXPECT_EQ(IPMISessionCtrlIsValidIPMISessionID(kChannelMain, &found, c.askedType, c.idBytes),
            c.valid ? kSessionYes : kSessionNo)
      << c.name;
  if (c.valid && c.askedType == kSlotTypeV20) {
    EXPECT_EQ(found, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, SessionIdCheck, ::testing::ValuesIn(kIdCases));

TEST_F(SessionIds, ChannelWithoutTableHasNoSessions) {
  const uint8_t id[4] = {0, 1, 0, 5};
  uint8_t found = kNoSlot;
  EXPECT_EQ(IPMISessionCtrlIsValidIPMISessionID(5, &found, kSlotTypeV20, id), kSessionNo);
  EXPECT_EQ(IPMISessionCtrlIsChannelSupportRMCPPlus(5), kSessionNo);
  EXPECT_EQ(IPMISessionCtrlIsChannelSupportRMCPPlus(kChannelMain), kSessionYes);
}

TEST_F(SessionIds, HandleAndIdLookupNeedAnActiveSlot) {
  MakeActiveV20(*table_, 4, 0x33);
  const ChannelHandle handle = static_cast<ChannelHandle>(kChannelMain << 4 | 4);
  EXPECT_EQ(IPMISessionCtrlIsValidIPMISessionHandle(kChannelMain, handle), kSessionYes);
  uint32_t id = 0;
  ASSERT_EQ(IPMISessionCtrlGetIPMISessionID(handle, &id), kSessionIdActive);
  EXPECT_EQ(id, 0x01003304u);  // bytes 04h 33h 00h 01h
  EXPECT_EQ(IPMISessionCtrlIsValidIPMISessionHandle(kChannelMain, static_cast<ChannelHandle>(kChannelMain << 4 | 5)),
            kSessionNo);
  EXPECT_EQ(IPMISessionCtrlGetIPMISessionID(kInvalidChannelHandle, &id), kSessionIdNotActive);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(IPMISessionCtrlGetIPMISessionID(static_cast<ChannelHandle>(kChannelMain << 4 | 9), &id),
            kSessionIdNotActive);
}

TEST_F(SessionIds, FreeSlotAndCounts) {
  EXPECT_EQ(IPMISessionCtrlFindFreeSessionSlot(kChannelMain), 0);
  MakeActiveV20(*table_, 0, 1);
  MakeActiveV20(*table_, 1, 2);
  EXPECT_EQ(IPMISessionCtrlFindFreeSessionSlot(kChannelMain), 2);
  uint8_t count = 0;
  ASSERT_EQ(IPMISessionCtrlGetActSessionNum(kChannelMain, &count), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(IPMISessionCtrlGetActSessionNum(16, &count), 1u);
  uint8_t possible = 0;
  uint8_t active = 0;
  IPMISessionCtrlGetCommonSessInfo(&possible, &active);
  EXPECT_GE(possible, 8);
  EXPECT_EQ(possible % 8, 0);
  EXPECT_GE(active, 2);
}

TEST(SessionRandom, ChallengesDiffer) {
  uint8_t a[16] = {};
  uint8_t b[16] = {};
  IPMISessionCtrlGenChallengeStr(a);
  IPMISessionCtrlGenChallengeStr(b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  uint8_t few[20];
  std::memset(few, 0xEE, sizeof few);
  IPMISessionCtrlGenerateRandomNum(few, 20);
  EXPECT_EQ(few[16], 0xEE) << "at most 16 bytes are written";
}

}  // namespace
