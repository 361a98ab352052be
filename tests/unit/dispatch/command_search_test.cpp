// Finding a command's row: OEM rows before the active table (hiding and the NetFn 2Eh wildcard), the
// halving search of the active table, the DCMI modes, the response and time-out tables, and the fixed
// handlers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dispatch/command_tables.h"
#include "oem/oem_commands.h"
#include "oem/oem_devices.h"
#include "platform/host_oem_command_processor.h"

namespace {

// HandlerA and HandlerB are never called in these tests; only their addresses are compared to tell
// which row was found.
uint8_t HandlerA(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return 0xA0;
}
uint8_t HandlerB(IPMIMsg*, uint8_t* respLen, uint8_t*) {
  *respLen = 0;
  return 0xB0;
}

// The key holds the NetFn in its high byte and the command in its low byte, so 2Eh/A0h becomes
// 2EA0h. Privilege and length have defaults because the search returns them without applying them.
constexpr RequestHandleEntry Row(uint8_t netFn, uint8_t cmd, CmdHandler handler, uint8_t privilege = kPrivUser,
                                 uint8_t length = ExactLength(0)) {
  return {CommandKey(netFn, cmd), privilege, length, {.request = handler}};
}

// Swaps the searched tables and the DCMI mode for a test, and puts the controller's back afterwards.
class CommandSearch : public ::testing::Test {
 protected:
  // The globals must be put back here, since UseActive and UseOem leave them pointing into vectors
  // that die with the fixture.
  void TearDown() override {
    G_ActRequestHandleTablePtr = savedActive_;
    G_u16ActRequestHandleTableSize = savedActiveSize_;
    G_asOEMIPMIReqeustHandleTable = savedOem_;
    G_u16OEMRequestHandleTableSize = savedOemSize_;
    // Set to a fixed value, not to a saved one, so each later test starts with DCMI off.
    G_u32DcmiInitMode = kDcmiModeOff;
  }
  // The rows are copied into a member so that they outlive the caller's list. The pointer is taken
  // after the assignment, which may move the storage, and a further call replaces the earlier
  // table.
  void UseActive(const std::vector<RequestHandleEntry>& rows) {
    active_ = rows;
    G_ActRequestHandleTablePtr = active_.data();
    G_u16ActRequestHandleTableSize = static_cast<uint16_t>(active_.size());
  }
  // An empty list is a valid table of size 0 and takes all OEM rows out of the search.
  void UseOem(const std::vector<RequestHandleEntry>& rows) {
    oem_ = rows;
    G_asOEMIPMIReqeustHandleTable = oem_.data();
    G_u16OEMRequestHandleTableSize = static_cast<uint16_t>(oem_.size());
  }
  // The handler found for the command, or null.
  static CmdHandler Found(uint8_t netFn, uint8_t cmd) {
    RequestHandleEntry row{};
    return RequestHandleTableSearch(netFn, cmd, &row) == kCommandRowFound ? row.handler.request : nullptr;
  }

 private:
  // These initialisers run when the fixture is constructed, before a test body can swap a table,
  // so they capture the controller's own values.
  const RequestHandleEntry* savedActive_ = G_ActRequestHandleTablePtr;
  uint16_t savedActiveSize_ = G_u16ActRequestHandleTableSize;
  const RequestHandleEntry* savedOem_ = G_asOEMIPMIReqeustHandleTable;
  uint16_t savedOemSize_ = G_u16OEMRequestHandleTableSize;
  std::vector<RequestHandleEntry> active_;
  std::vector<RequestHandleEntry> oem_;
};

TEST_F(CommandSearch, TheControllersMasterTableAscendsAndServesItsRows) {
  // Without OEM rows, none can take precedence over a master row or hide it, so each search below
  // must end in the master table.
  UseOem({});
  EXPECT_EQ(G_ActRequestHandleTablePtr, G_asIPMIRequestHandleTable);
  EXPECT_EQ(RequestHandleTableCheck(), kCommandTableOrdered);
  // Each key is split into NetFn and command and looked up again; handler, privilege and length
  // rule must all come back as listed. The default lookup must find each key too.
  for (uint16_t i = 0; i < G_u16IPMIRequestHandleTableSize; ++i) {
    const RequestHandleEntry& expected = G_asIPMIRequestHandleTable[i];
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(expected.key >> 8, expected.key & 0xFF, &row), kCommandRowFound) << expected.key;
    EXPECT_EQ(row.handler.request, expected.handler.request);
    EXPECT_EQ(row.minPrivilege, expected.minPrivilege);
    EXPECT_EQ(row.lengthRule, expected.lengthRule);
    EXPECT_EQ(GetCommandDefaultHandleFunction(expected.key >> 8, expected.key & 0xFF, &row), kCommandRowFound);
  }
  // Two keys without a row, so that the loop above cannot pass with a search that finds
  // everything.
  EXPECT_EQ(Found(0x3A, 0xFF), nullptr);
  EXPECT_EQ(Found(0x00, 0x03), nullptr);
}

TEST_F(CommandSearch, HalvingFindsEveryRowAndNothingBetween) {
  std::vector<RequestHandleEntry> rows;
  // Seven rows, 10h to 70h, with gaps of 15 commands between neighbours, so both hits and near
  // misses are tried.
  for (uint8_t cmd = 0x10; cmd <= 0x70; cmd += 0x10) rows.push_back(Row(0x06, cmd, HandlerA));
  // The sizes run from the empty table to all seven rows, which covers odd and even lengths and
  // both ends of the halving.
  for (size_t size = 0; size <= rows.size(); ++size) {
    UseActive(std::vector<RequestHandleEntry>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(size)));
    for (uint16_t cmd = 0; cmd <= 0x80; ++cmd) {
      // With 3 rows the commands 10h, 20h and 30h are present. 35h is not a multiple of 10h, and
      // 40h gives 4, which is more than 3, so both must be absent.
      const bool present = cmd % 0x10 == 0 && cmd >= 0x10 && cmd / 0x10 <= size;
      EXPECT_EQ(Found(0x06, static_cast<uint8_t>(cmd)) != nullptr, present) << size << " rows, cmd " << cmd;
    }
    // The same command under a smaller and a larger NetFn lies below and above all keys of the
    // table, so the search must run off each end without a match.
    EXPECT_EQ(Found(0x04, 0x10), nullptr);
    EXPECT_EQ(Found(0x08, 0x10), nullptr);
  }
}

TEST_F(CommandSearch, OemRowsComeFirstHideAndCatchTheirGroup) {
  UseActive({Row(0x06, 0x01, HandlerA), Row(0x06, 0x02, HandlerA), Row(0x2E, 0x05, HandlerA)});
  // The OEM rows are deliberately not ascending: this table is taken in the order listed and the
  // first match wins. That is why the place of the wildcard matters and CCh behind it is lost.
  UseOem({Row(0x06, 0x01, HandlerB), Row(0x06, 0x02, NotSupportRequestHandle), Row(0x2E, 0xA0, HandlerA),
          Row(0x2E, 0xFF, HandlerB), Row(0x2E, 0xCC, HandlerA)});
  struct Case {
    uint8_t netFn, cmd;
    CmdHandler expected;
  };
  // Each row names the handler the search must return, with nullptr where it must find nothing.
  const Case cases[] = {
      {0x06, 0x01, HandlerB},  // the OEM row takes precedence
      {0x06, 0x02, nullptr},   // hidden: no later table is asked
      {0x2E, 0xA0, HandlerA},  // its own row, before the wildcard
      {0x2E, 0x05, HandlerB},  // the wildcard, although the active table has a row
      {0x2E, 0xCC, HandlerB},  // a row behind the wildcard is never reached
      {0x30, 0xFF, nullptr},   // the wildcard serves NetFn 2Eh alone
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.netFn, c.cmd), c.expected) << int(c.netFn) << "/" << int(c.cmd);
}

TEST_F(CommandSearch, DcmiModesDecideWhichTablesAreAsked) {
  // Get Self Test Results has no row in the DCMI table.
  UseActive({Row(0x06, 0x04, HandlerA)});
  UseOem({Row(0x30, 0x01, HandlerB)});
  G_u32DcmiInitMode = kDcmiModeOnly;
  // Only the mode is changed, while the active pointer still leads to a table with this very row.
  // It is not found because mode 1 searches the DCMI table instead, and the OEM rows are skipped
  // as well.
  EXPECT_EQ(Found(0x06, 0x04), nullptr);
  EXPECT_EQ(Found(0x30, 0x01), nullptr);
  // In mode 2 the OEM and active tables are searched as usual, so both rows are back.
  G_u32DcmiInitMode = kDcmiModeAfterStandard;
  EXPECT_EQ(Found(0x06, 0x04), HandlerA);
  EXPECT_EQ(Found(0x30, 0x01), HandlerB);
}

TEST_F(CommandSearch, TableCheckFindsKeysOutOfOrder) {
  UseActive({Row(0x06, 0x02, HandlerA), Row(0x06, 0x01, HandlerA)});
  EXPECT_EQ(RequestHandleTableCheck(), kCommandTableUnordered);
  // Equal keys count as unordered: keys must rise strictly, or the halving search could return
  // either of two rows.
  UseActive({Row(0x06, 0x01, HandlerA), Row(0x06, 0x01, HandlerA)});
  EXPECT_EQ(RequestHandleTableCheck(), kCommandTableUnordered);
  UseActive({Row(0x06, 0x01, HandlerA)});
  EXPECT_EQ(RequestHandleTableCheck(), kCommandTableOrdered);
  // Tables of no rows and of one row have no pair to compare and pass as ordered.
  UseActive({});
  EXPECT_EQ(RequestHandleTableCheck(), kCommandTableOrdered);
}

TEST_F(CommandSearch, DefaultOemTableIsSelectedByItsStartRow) {
  // Emptied first, so that the pointer and size checked below can only come from the init call.
  UseOem({});
  EXPECT_EQ(ActiveOEMCommandHandlerTablePtrInit(), 0);
  EXPECT_EQ(G_asOEMIPMIReqeustHandleTable, G_asDefaultOEMIPMIReqeustHandleTable);
  EXPECT_EQ(G_u16OEMRequestHandleTableSize, G_u16DefaultOEMRequestHandleTableSize);
}

TEST_F(CommandSearch, DefaultOemRowsReachTheHostProcessor) {
  ASSERT_EQ(ActiveOEMCommandHandlerTablePtrInit(), 0);
  // The key of the row found is listed apart from the command asked for, because a wildcard match
  // returns the wildcard's own key: 2Eh/05h comes back with kOemWildcardKey, not 2E05h.
  struct Case {
    uint8_t netFn, cmd;
    uint16_t rowKey;
    uint8_t privilege, length;
  };
  const Case cases[] = {
      {0x00, 0x01, CommandKey(0x00, 0x01), kPrivUser, ExactLength(0)},  // before the master table's own row
      {0x0A, 0x12, CommandKey(0x0A, 0x12), kPrivUser, MinLength(0)},
      {0x2E, 0x97, CommandKey(0x2E, 0x97), kPrivUser, MinLength(4)},  // its own row, before the wildcard
      {0x2E, 0x05, kOemWildcardKey, kPrivUser, MinLength(0)},
      {0x3A, 0x21, CommandKey(0x3A, 0x21), kPrivAdministrator, MinLength(0)},
  };
  for (const Case& c : cases) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(c.netFn, c.cmd, &row), kCommandRowFound) << int(c.netFn) << "/" << int(c.cmd);
    EXPECT_EQ(row.key, c.rowKey);
    // The handler is the same for all these rows, so only key, privilege and length rule tell
    // which row was found.
    EXPECT_EQ(row.handler.request, qorvane_ipmi_command_proc);
    EXPECT_EQ(row.minPrivilege, c.privilege);
    EXPECT_EQ(row.lengthRule, c.length);
  }
}

// The OEM command set and the OEM device commands are the library's own rows of the default OEM table.
TEST_F(CommandSearch, DefaultOemTableCarriesTheLibrarysOwnOemRows) {
  ASSERT_EQ(ActiveOEMCommandHandlerTablePtrInit(), 0);
  struct Case {
    uint8_t netFn, cmd;
    CmdHandler handler;
    uint8_t privilege, length;
  };
  // The CCh row belongs to the wildcard's NetFn and must stand before it in the table; otherwise
  // this search would return the host's handler.
  const Case cases[] = {
      {0x2E, 0xCC, CmdVEKOEMCmdHandler, kPrivUser, MinLength(5)},
      {0x3A, 0x03, CmdSetSessionLessChannelPrivilege, kPrivAdministrator, ExactLength(2)},
      {0x3A, 0x04, CmdGetSessionLessChannelPrivilege, kPrivAdministrator, ExactLength(1)},
      {0x3A, 0x94, CmdOEMMasterWriteRead, kPrivUser, MinLength(3)},
  };
  for (const Case& c : cases) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(c.netFn, c.cmd, &row), kCommandRowFound) << int(c.netFn) << "/" << int(c.cmd);
    EXPECT_EQ(row.handler.request, c.handler);
    EXPECT_EQ(row.minPrivilege, c.privilege);
    EXPECT_EQ(row.lengthRule, c.length);
  }
}

// A key listed twice would leave its second row unreachable; only the wildcard may shadow rows, and it is last
// among its group. Every row but those the library serves itself is the host's.
TEST_F(CommandSearch, DefaultOemRowsAreUniqueAndServedByTheHostButOurOwn) {
  ASSERT_EQ(ActiveOEMCommandHandlerTablePtrInit(), 0);
  constexpr uint16_t kTerminalSysKey = 0x2EA0;
  bool wildcardSeen = false;
  for (uint16_t i = 0; i < G_u16DefaultOEMRequestHandleTableSize; ++i) {
    const RequestHandleEntry& entry = G_asDefaultOEMIPMIReqeustHandleTable[i];
    // The rows served by the library. A new one must be added here as well, because the next check
    // demands the host's handler for every key not listed.
    const bool ours = entry.key == kTerminalSysKey || entry.key == 0x2ECC || entry.key == 0x3A03 ||
                      entry.key == 0x3A04 || entry.key == 0x3A94;
    EXPECT_EQ(entry.handler.request == qorvane_ipmi_command_proc, !ours) << entry.key;
    // Checked before the flag is updated, so the wildcard does not trip over itself, while any
    // later row of its NetFn, a second wildcard included, does.
    EXPECT_FALSE(wildcardSeen && (entry.key >> 8) == kOemWildcardNetFn) << entry.key;
    wildcardSeen = wildcardSeen || entry.key == kOemWildcardKey;
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(entry.key >> 8, entry.key & 0xFF, &row), kCommandRowFound) << entry.key;
    // A row shadowed by the wildcard would be found too, but with the wildcard's key, so success
    // of the search alone is not enough.
    EXPECT_EQ(row.key, entry.key);
  }
  // Without a wildcard in the table the order check in the loop would pass without testing
  // anything.
  EXPECT_TRUE(wildcardSeen);
}

// The OEM row of Write FRU Data admits any user and any length; the host's own rule for it shows through.
TEST_F(CommandSearch, HostRuleForWriteFruShowsThroughItsOemRow) {
  ASSERT_EQ(ActiveOEMCommandHandlerTablePtrInit(), 0);
  struct Case {
    uint8_t privilege, length, cc;
  };
  // The first request fails on privilege. The other two have operator privilege and fail on
  // length, one with too few bytes and one with none.
  const Case cases[] = {
      {kPrivUser, 4, kCcInsufficientPrivilege},
      {kPrivOperator, 3, kCcReqDataLenInvalid},
      {kPrivOperator, 0, kCcReqDataLenInvalid},
  };
  for (const Case& c : cases) {
    RequestHandleEntry row{};
    ASSERT_EQ(RequestHandleTableSearch(0x0A, 0x12, &row), kCommandRowFound);
    // Shows first that the OEM row itself would let the request through, so the refusal below
    // comes from the handler.
    ASSERT_TRUE(LengthRuleAdmits(row.lengthRule, c.length));
    ASSERT_GE(c.privilege, row.minPrivilege);
    IPMIMsg request{};
    request.NetFnLUN = 0x0A << 2;
    request.CmdId = 0x12;
    // The handler judges by the privilege and length carried in the request, not by those of the
    // table row.
    request.Priv = c.privilege;
    request.CmdDataLen = c.length;
    // Preset so that the final 0 must have been written by the handler, also when it refuses.
    uint8_t length = 0xEE;
    std::array<uint8_t, 8> data{};
    EXPECT_EQ(row.handler.request(&request, &length, data.data()), c.cc) << int(c.privilege) << " " << int(c.length);
    EXPECT_EQ(length, 0);
  }
}

// The response table is keyed by the response NetFn and the time-out table by the request NetFn,
// one lower: 07h/01h and 06h/01h belong to the same command.
TEST(ResponseTables, HostHandlersServeTheOemKeys) {
  RequestHandleEntry row{};
  ASSERT_EQ(ResponseHandleTableSearch(0x07, 0x01, &row), kCommandRowFound);
  EXPECT_EQ(row.handler.response, gen_ipmi_response_hdlr);
  ASSERT_EQ(RequestTimeOutHandleTableSearch(0x06, 0x01, &row), kCommandRowFound);
  EXPECT_EQ(row.handler.timeOut, gen_ipmi_response_timeout_hdlr);
  // A response key is not a time-out key, nor the reverse.
  EXPECT_EQ(ResponseHandleTableSearch(0x06, 0x01, &row), kCommandRowNotFound);
  EXPECT_EQ(RequestTimeOutHandleTableSearch(0x07, 0x01, &row), kCommandRowNotFound);
}

TEST(ResponseTables, EndInTheSentinelAndFindNoRealKey) {
  struct Table {
    const RequestHandleEntry* rows;
    uint16_t size;
  };
  const Table tables[] = {{G_asOEMIPMIResponseHandleTable, G_u16OEMResponseHandleTableSize},
                          {G_asIPMIResponseHandleTable, G_u16ResponseHandleTableSize},
                          {G_asOEMIPMITimeOutHandleTable, G_u16OEMTimeOutHandleTableSize},
                          {G_asIPMITimeOutHandleTable, G_u16RequestTimeOutHandleTableSize}};
  for (const Table& table : tables) {
    // An ASSERT, because the last row is read at size - 1 and an empty table has none.
    ASSERT_GE(table.size, 1);
    EXPECT_EQ(table.rows[table.size - 1].key, kSentinelKey);
    EXPECT_EQ(table.rows[table.size - 1].handler.request, nullptr);
  }
  RequestHandleEntry row{};
  // NetFn has six bits, so 00h to 3Fh covers all values. The counter is wider than a byte so that
  // a failure prints a number and not a character.
  for (uint16_t netFn = 0; netFn < 0x40; ++netFn) {
    EXPECT_EQ(ResponseHandleTableSearch(static_cast<uint8_t>(netFn), 0xFF, &row), kCommandRowNotFound) << netFn;
    EXPECT_EQ(RequestTimeOutHandleTableSearch(static_cast<uint8_t>(netFn), 0xFF, &row), kCommandRowNotFound) << netFn;
  }
}

// The request is left zeroed: these handlers give their code whatever was asked. The length starts
// at EEh, so they must set it to 0 themselves.
TEST(FixedHandlers, AnswerTheirCodeWithNoData) {
  struct Case {
    CmdHandler handler;
    uint8_t cc;
  };
  const Case cases[] = {{NotSupportRequestHandle, kCcInvalidCommand},
                        {OverPrivilegeRequestHandle, kCcInsufficientPrivilege},
                        {InvalidRequestDataLengthHandle, kCcReqDataLenInvalid}};
  for (const Case& c : cases) {
    IPMIMsg request{};
    uint8_t length = 0xEE;
    std::array<uint8_t, 4> data{};
    EXPECT_EQ(c.handler(&request, &length, data.data()), c.cc);
    EXPECT_EQ(length, 0);
  }
}

TEST(LengthRule, ExactAndMinimum) {
  struct Case {
    uint8_t rule, length;
    bool admitted;
  };
  // The limits are tried from both sides: exactly 6 refuses 5 and admits 6, at least 3 refuses 2
  // and admits 3. A minimum of 0 admits even 245 bytes, while an exact 0 already refuses 1.
  const Case cases[] = {{ExactLength(0), 0, true}, {ExactLength(0), 1, false}, {ExactLength(6), 5, false},
                        {ExactLength(6), 6, true}, {MinLength(0), 245, true},  {MinLength(3), 2, false},
                        {MinLength(3), 3, true},   {MinLength(8), 12, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(LengthRuleAdmits(c.rule, c.length), c.admitted) << int(c.rule) << " " << int(c.length);
  }
}

}  // namespace
