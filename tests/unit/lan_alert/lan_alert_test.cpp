// The LAN alert destinations over a channel table with a KCS channel (2) and two LAN channels (3 and 5:
// instances 0 and 1), the older record in a memory NVRAM and the board's configuration framework.
#include "pef/lan_alert.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "channel/channel_info.h"
#include "channel/data_access.h"
#include "ipmistack/command.h"
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "network/lan_cfg_access.h"
#include "platform/config_framework.h"
#include "platform/host_lan_channel.h"
#include "storage/persistent_storage.h"
#include "support/channel_rows.h"
#include "support/lan_program.h"
#include "support/memory_nvram.h"

// This program's LAN driver: rows with this send operation are LAN channels; the tests never send.
uint32_t LANChannelSendMsg(uint8_t, uint8_t, IPMIMsg*) { return kChannelFailure; }

namespace {

constexpr uint8_t kKcsChannel = 2;
constexpr uint8_t kLanChannel = 3;   // instance 0
constexpr uint8_t kLanChannel2 = 5;  // instance 1
constexpr uint8_t kInstances = 2;
constexpr uint16_t kNvramUnits = 32;
constexpr uint8_t kFirstPSID = 0;
// The null entry ends the list. The one record registered here is the one OlderRecord::Write
// updates under kFirstPSID.
const PSRegisterEntry kPSRows[] = {{RegisterLANPEFConfigPSID, 1}, {nullptr, 0}};

// Planted in each response before the call, so a test can see that the handler left the revision
// alone.
constexpr uint8_t kRevision = 0x11;

// One data access: result tells whether the handler took the request at all, and the completion
// code in the response tells how it went. Data copies n bytes without a check, so n must stay
// within the response's data array.
struct Exchange {
  uint32_t result;
  LANCfgAccessResponse response;
  uint8_t Cc() const { return response.completionCode; }
  std::vector<uint8_t> Data(size_t n) const { return {response.data, response.data + n}; }
};

// Sends the request straight to the handler. The response is zeroed first, so bytes the handler
// doesn't write read as 0, which also ends a community text shorter than its field. The handler
// gets a copy because it takes a pointer it could write through.
Exchange Ask(uint16_t code, const LANCfgAccessRequest& request) {
  Exchange exchange{};
  std::memset(&exchange.response, 0, sizeof exchange.response);
  exchange.response.revision = kRevision;  // as the LAN channel leaves it
  LANCfgAccessRequest in = request;
  exchange.result = PEFLANCfgChannelDataAccess(request.channelId, code, &in, &exchange.response, 1);
  return exchange;
}

// Bytes not listed in data reach the handler as 0. For parameters 18 and 19 the first byte is the
// set selector. The list is copied without a bounds check, so it must fit the request's data
// array.
Exchange Set(uint8_t channel, uint8_t parameter, std::initializer_list<uint8_t> data) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.control = kKcsChannel << 4;
  request.parameter = parameter;
  std::copy(data.begin(), data.end(), request.data);
  return Ask(kDaSetLanConfigParam, request);
}

// The set selector has a field of its own in a get, while the block selector travels in data[0].
// In a set, the selector is the first data byte instead.
Exchange Get(uint8_t channel, uint8_t parameter, uint8_t setSelector = 0, uint8_t block = 0) {
  LANCfgAccessRequest request{};
  request.channelId = channel;
  request.parameter = parameter;
  request.setSelector = setSelector;
  request.data[0] = block;
  return Ask(kDaGetLanConfigParam, request);
}

// Builds the configuration key of an instance, or of one set of it when set is 0 or more. For
// example, instance 1 and set 3 give alert_config_dest_type_selector_01_3, and instance 0 without
// a set gives pet_str_community_string_00.
std::string Key(const char* prefix, uint8_t instance, int set = -1) {
  char key[64];
  if (set < 0) {
    std::snprintf(key, sizeof key, "%s%02x", prefix, instance);
  } else {
    std::snprintf(key, sizeof key, "%s%02x_%x", prefix, instance, set);
  }
  return key;
}
std::string TypeKey(uint8_t instance, uint8_t set) { return Key("alert_config_dest_type_selector_", instance, set); }
std::string AddrKey(uint8_t instance, uint8_t set) { return Key("alert_config_dest_addr_selector_", instance, set); }

// Every key of both instances emptied, as a first start without keys sees them.
void ForgetKeys() {
  for (uint8_t i = 0; i < kInstances; ++i) {
    // The call returns 1 on success. The ASSERT macros return from the enclosing function, so this
    // helper has to stay void.
    ASSERT_EQ(yvo_config_set_str(Key("pet_str_community_string_", i).c_str(), "", 0), 1);
    // Starts at 1 because set 0 is kept in RAM and has no key to empty.
    for (uint8_t set = 1; set <= kLANAlertLastSet; ++set) {
      ASSERT_EQ(yvo_config_set_str(TypeKey(i, set).c_str(), "", 0), 1);
      ASSERT_EQ(yvo_config_set_str(AddrKey(i, set).c_str(), "", 0), 1);
    }
  }
}

// The older record of both instances.
struct OlderRecord {
  std::array<uint8_t, kLANPEFRecordBytes * kInstances> bytes{};
  // The instances' records lie one after the other, so byte offset of instance 1 is at
  // kLANPEFRecordBytes + offset.
  uint8_t* At(uint8_t instance, size_t offset) { return bytes.data() + kLANPEFRecordBytes * instance + offset; }
  // Writes the records of both instances at once; what a test didn't fill in is stored as zeros.
  void Write() { ASSERT_EQ(PSMgrUpdate(kFirstPSID, bytes.data(), bytes.size()), kPSOk); }
};

class LanAlertTest : public ::testing::Test {
 protected:
  // Gives each test a first start: empty NVRAM, no older record, empty keys and "quorum" as the
  // community setting. The order matters, because InitLANPEFConfig at the end reads what the steps
  // before it put in place, and it also replaces what the previous test left in RAM.
  void SetUp() override {
    static std::once_flag defaults;
    // The default table is set up once for the whole program, while the steps below run again for
    // each test.
    std::call_once(defaults, [] { ASSERT_EQ(DefaultTableInit(), 0u); });
    UseMemoryNvram(kNvramUnits);
    ASSERT_EQ(PSInitializeWith(kPSRows), 0u);
    ASSERT_EQ(yvo_config_set_str("pet_str_default_community_string", "quorum", 0), 1);
    ForgetKeys();
    ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  }
  void TearDown() override { PSMgrReset(); }
};

TEST_F(LanAlertTest, FirstStartMovesTheOlderRecordIntoKeysAndLaterStartsUseTheKeys) {
  // Offsets used in an older record: community text at 0, first IPv4 type at 18, its address at
  // 30, first IPv6 type at 78, the length of its address text at 90 and the text itself from 91.
  // The 12 bytes from 18 to 30 have room for four types of 3 bytes, and the 48 from 30 to 78 for
  // four addresses of 12.
  OlderRecord old;
  std::memcpy(old.At(0, 0), "public", 6);
  const uint8_t type1[] = {0x80, 5, 3};
  std::memcpy(old.At(0, 18), type1, 3);
  const uint8_t addr1[] = {0x00, 0x01, 192, 0, 2, 9, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(old.At(0, 30), addr1, sizeof addr1);
  const uint8_t ipv6Type[] = {0x00, 2, 1};
  std::memcpy(old.At(0, 78), ipv6Type, 3);
  const char text[] = "2001:db8::5";
  *old.At(0, 90) = sizeof text - 1;
  std::memcpy(old.At(0, 91), text, sizeof text - 1);
  std::memcpy(old.At(1, 0), "other", 5);
  old.Write();
  // SetUp has already run one start with these keys. They are emptied again so that the next start
  // is a first one and takes the record just written; with filled keys it would load those
  // instead.
  ForgetKeys();
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);

  Exchange community = Get(kLanChannel, 16);
  EXPECT_EQ(community.Cc(), kCcOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(community.response.data)), "public");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel2, 16).response.data)), "other");
  // A get puts the set selector in front of the stored bytes, so the three bytes of the record's
  // type come back as four.
  EXPECT_EQ(Get(kLanChannel, 18, 1).Data(4), (std::vector<uint8_t>{1, 0x80, 5, 3}));
  EXPECT_EQ(Get(kLanChannel, 19, 1).Data(13),
            (std::vector<uint8_t>{1, 0x00, 0x01, 192, 0, 2, 9, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  // The record's first IPv6 destination becomes set 5, behind the four IPv4 ones.
  EXPECT_EQ(Get(kLanChannel, 18, 5).Data(4), (std::vector<uint8_t>{5, 0x00, 2, 1}));
  const Exchange v6 = Get(kLanChannel, 19, 5);
  ASSERT_EQ(v6.Cc(), kCcOk);
  // The record holds the address as text but the parameter returns it in binary: selector 5,
  // format 0x10, then the 16 address bytes from offset 2.
  std::array<uint8_t, 16> expected{};
  ASSERT_EQ(inet_pton(AF_INET6, text, expected.data()), 1);
  EXPECT_EQ(v6.Data(2), (std::vector<uint8_t>{5, 0x10}));
  EXPECT_EQ(0, std::memcmp(v6.response.data + 2, expected.data(), expected.size()));

  // The record changes afterwards; the keys are what a later start loads.
  std::memcpy(old.At(0, 0), "changed", 7);
  old.Write();
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel, 16).response.data)), "public");
}

TEST_F(LanAlertTest, WithoutTheOlderRecordTheCommunitySettingFillsEveryInstanceUpToEighteenCharacters) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel, 16).response.data)), "quorum");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel2, 16).response.data)), "quorum");
  EXPECT_EQ(Get(kLanChannel, 18, 1).Data(4), (std::vector<uint8_t>{1, 0, 0, 0}));

  // Eighteen characters fill the field and leave no room for a NUL, so the checks below compare 18
  // bytes instead of reading a C string.
  const std::string eighteen = "abcdefghijklmnopqr";
  ASSERT_EQ(yvo_config_set_str("pet_str_default_community_string", eighteen.c_str(), 0), 1);
  // The setting is consulted on a start without keys. Without this step the start would load
  // "quorum" from the keys that SetUp's start left.
  ForgetKeys();
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  EXPECT_EQ(Get(kLanChannel, 16).Data(18), std::vector<uint8_t>(eighteen.begin(), eighteen.end()));
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);  // and the key holds all of it
  EXPECT_EQ(Get(kLanChannel, 16).Data(18), std::vector<uint8_t>(eighteen.begin(), eighteen.end()));
}

TEST_F(LanAlertTest, StartToleratesEmptyKeysButRefusesAValueOfTheWrongLength) {
  const struct {
    const char* name;
    const char* value;  // written to the address key of instance 1, set 3
    uint32_t result;
  } cases[] = {
      {"empty, as a probe creates it", "", kLANAlertOk},
      {"three bytes where seventeen belong", "000102", kLANAlertFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Set(kLanChannel, 19, {1, 0x00, 0, 192, 0, 2, 1}).Cc(), kCcOk);  // a key written, so no migration
    // The value is hex text with two characters to a byte, so "000102" is three bytes. The key
    // belongs to instance 1, while the set above wrote to instance 0: one bad key fails the whole
    // start.
    ASSERT_EQ(yvo_config_set_str(AddrKey(1, 3).c_str(), c.value, 0), 1);
    EXPECT_EQ(InitLANPEFConfig(), c.result);
    // The second start shows that the first one didn't repair or empty the bad key.
    EXPECT_EQ(InitLANPEFConfig(), c.result);  // and at every later start alike
  }
}

TEST_F(LanAlertTest, SetZeroIsKeptInRamOnlyAndOtherSetsSurviveARestart) {
  // The data is selector, format, gateway selector, four bytes of IP address and six of MAC
  // address. Set 0 is accepted and reads back like the others until the next start.
  ASSERT_EQ(Set(kLanChannel, 19, {0, 0x00, 1, 10, 0, 0, 1, 1, 2, 3, 4, 5, 6}).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, 19, {8, 0x00, 0, 10, 0, 0, 8, 6, 5, 4, 3, 2, 1}).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, 18, {8, 0x80, 3, 7}).Cc(), kCcOk);
  EXPECT_EQ(Get(kLanChannel, 19, 0).Data(7), (std::vector<uint8_t>{0, 0x00, 1, 10, 0, 0, 1}));

  // Stands for a restart: it loads the configuration again from the keys, so set 0, which has
  // none, comes back as zeros.
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  EXPECT_EQ(Get(kLanChannel, 19, 0).Data(7), (std::vector<uint8_t>{0, 0x00, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Get(kLanChannel, 19, 8).Data(13), (std::vector<uint8_t>{8, 0x00, 0, 10, 0, 0, 8, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Get(kLanChannel, 18, 8).Data(4), (std::vector<uint8_t>{8, 0x80, 3, 7}));
  // Set 8 of the other instance is still empty, so the keys of the two instances don't mix.
  EXPECT_EQ(Get(kLanChannel2, 18, 8).Data(4), (std::vector<uint8_t>{8, 0, 0, 0}));
}

TEST_F(LanAlertTest, CommunityStringRoundTripsAndPersists) {
  ASSERT_EQ(Set(kLanChannel2, 16, {'s', 'e', 'c', 'r', 'e', 't'}).Cc(), kCcOk);
  // Starting again makes the reads below show what the keys hold, not what the set left in RAM.
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel2, 16).response.data)), "secret");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel, 16).response.data)), "quorum");
}

// The key keeps a text: what follows a NUL is not kept, so it does not read back before a restart either.
TEST_F(LanAlertTest, CommunityStringReadsAsStoredUpToItsFirstNul) {
  // The two characters before the NUL, padded with zeros to the 18 bytes of the parameter.
  const std::vector<uint8_t> kept = {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(Set(kLanChannel2, 16, {'a', 'b', 0, 'c', 'd'}).Cc(), kCcOk);
  // The 'c' and 'd' behind the NUL are gone already here, so the value in RAM and the one loaded
  // after a restart are the same.
  EXPECT_EQ(Get(kLanChannel2, 16).Data(18), kept);
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);
  EXPECT_EQ(Get(kLanChannel2, 16).Data(18), kept);
}

TEST_F(LanAlertTest, RequestsAreCheckedInOrder) {
  // The codes differ by parameter and direction, so they can't be merged: set selector 9 gives
  // kCcParameterOutOfRange when setting an address or reading a type, but kCcUnspecified when
  // setting a type. The limits are tested just past their ends, such as eight retries where seven
  // are accepted elsewhere.
  const struct {
    const char* name;
    bool set;
    uint8_t channel;
    uint8_t parameter;
    std::initializer_list<uint8_t> data;  // set: the parameter data; get: set and block selector
    uint8_t cc;
  } cases[] = {
      {"gateway selector 2", true, kLanChannel, 19, {1, 0x00, 2}, kCcInvalidDataField},
      {"address format 20h", true, kLanChannel, 19, {1, 0x20, 0}, kCcParameterOutOfRange},
      {"address format low bits", true, kLanChannel, 19, {1, 0x11, 0}, kCcInvalidDataField},
      {"address set 9", true, kLanChannel, 19, {9, 0x00, 0}, kCcParameterOutOfRange},
      {"address set selector high bits", true, kLanChannel, 19, {0x10, 0x00, 0}, kCcInvalidDataField},
      {"address on a channel without an instance", true, kKcsChannel, 19, {1, 0x00, 0}, kCcParameterOutOfRange},
      {"type other than a PET trap", true, kLanChannel, 18, {1, 0x01, 3, 1}, kCcInvalidDataField},
      {"eight retries", true, kLanChannel, 18, {1, 0x80, 3, 8}, kCcInvalidDataField},
      {"type set 9", true, kLanChannel, 18, {9, 0x80, 3, 1}, kCcUnspecified},
      {"type on a channel without an instance", true, kKcsChannel, 18, {1, 0x80, 3, 1}, kCcUnspecified},
      {"destination count is read-only", true, kLanChannel, 17, {4}, 0x82},
      {"community on a channel without an instance", true, kKcsChannel, 16, {'a'}, kCcParameterOutOfRange},
      {"community with a set selector", false, kLanChannel, 16, {1, 0}, kCcInvalidDataField},
      {"count with a block selector", false, kLanChannel, 17, {0, 1}, kCcInvalidDataField},
      {"type of set 9", false, kLanChannel, 18, {9, 0}, kCcParameterOutOfRange},
      {"address with a block selector", false, kLanChannel, 19, {1, 1}, kCcInvalidDataField},
      {"address on a channel without an instance", false, kKcsChannel, 19, {1, 0}, kCcParameterOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* d = c.data.begin();
    // The conditional reads d[0] and d[1] in the get rows alone, which have two bytes each. Some
    // set rows have a single byte, so d[1] must not be read for them.
    const Exchange e = c.set ? Set(c.channel, c.parameter, c.data) : Get(c.channel, c.parameter, d[0], d[1]);
    // A refusal still counts as handled: the error travels in the completion code, and the request
    // isn't passed on to another handler.
    EXPECT_EQ(e.result, kDataAccessHandled);
    EXPECT_EQ(e.Cc(), c.cc);
    EXPECT_EQ(e.response.revision, kRevision);
  }
  // A refused set leaves the stored value alone.
  EXPECT_EQ(Get(kLanChannel, 18, 1).Data(4), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Get(kLanChannel, 17).Data(1), std::vector<uint8_t>{kLANAlertDestinationCount});
}

TEST_F(LanAlertTest, OtherParametersAndCodesGoToTheNextHandler) {
  // 20 and 15 lie just outside the parameters 16 to 19 that this handler answers.
  EXPECT_EQ(Get(kLanChannel, 20).result, kDataAccessNotHandled);
  EXPECT_EQ(Set(kLanChannel, 15, {0}).result, kDataAccessNotHandled);
  LANCfgAccessRequest request{};
  request.channelId = kLanChannel;
  request.parameter = 16;
  // Parameter 16 would be answered for a get or a set, so it is the access code that makes the
  // handler pass this one on.
  EXPECT_EQ(Ask(kDaSuspendArps, request).result, kDataAccessNotHandled);
}

TEST_F(LanAlertTest, ResetToDefaultPutsTheDefaultsInForceAtOnce) {
  ASSERT_EQ(Set(kLanChannel, 19, {2, 0x00, 0, 198, 51, 100, 7, 0, 0, 0, 0, 0, 0}).Cc(), kCcOk);
  ASSERT_EQ(Set(kLanChannel, 16, {'m', 'i', 'n', 'e'}).Cc(), kCcOk);
  // No InitLANPEFConfig follows, because the reads below must show that the reset itself changes
  // the values in force as well.
  ASSERT_EQ(PEFLANCfgFormatConverter(), kLANAlertOk);
  EXPECT_EQ(Get(kLanChannel, 19, 2).Data(7), (std::vector<uint8_t>{2, 0x00, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Get(kLanChannel, 16).response.data)), "quorum");
}

// ---- IPv6 destinations ----

std::vector<uint8_t> Block0(const std::string& text, size_t chars, std::array<uint8_t, 3> type = {0x80, 4, 2}) {
  std::vector<uint8_t> block = {0x00, static_cast<uint8_t>(text.size() + 3), type[0], type[1], type[2]};
  for (size_t i = 0; i < chars; ++i) block.push_back(static_cast<uint8_t>(text[i]));
  return block;
}
// The part of the text that a later block carries. from + count must not pass the end of the text,
// since the iterators aren't checked.
std::vector<uint8_t> Chars(const std::string& text, size_t from, size_t count) {
  return {text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(from + count)};
}
uint8_t SendBlock(uint8_t destination, uint8_t block, const std::vector<uint8_t>& data) {
  return OnSetIPV6TrapData(destination, block, static_cast<uint8_t>(data.size()), data.data());
}
// length starts at 0, so a refused read that leaves it untouched returns an empty vector. The
// completion code comes back through cc.
std::vector<uint8_t> ReadBlock(uint8_t destination, uint8_t block, uint8_t* cc) {
  std::array<uint8_t, 64> data{};
  uint8_t length = 0;
  *cc = OnGetIPV6TrapData(destination, block, &length, data.data());
  return {data.begin(), data.begin() + length};
}

TEST_F(LanAlertTest, IPv6DestinationOfTwoBlocksIsStoredAsSetSixAndReadBack) {
  const std::string text = "2001:db8:1:2:3:4:5:6";  // 20 characters
  // Destinations 1 to 4 are sets 5 to 8 of the first LAN instance, so destination 2 is set 6. Nine
  // characters are still to come after the 11 of block 0, and they go into block 1.
  ASSERT_EQ(SendBlock(2, 0, Block0(text, 11)), kCcOk);
  EXPECT_EQ(SendBlock(2, 1, Chars(text, 11, 9)), kCcOk);

  std::array<uint8_t, 16> expected{};
  ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), expected.data()), 1);
  const Exchange stored = Get(kLanChannel, 19, 6);
  EXPECT_EQ(stored.Data(2), (std::vector<uint8_t>{6, 0x10}));
  // The text was sent in pieces, but the set holds the 16 binary bytes, the same as if they had
  // come through parameter 19.
  EXPECT_EQ(0, std::memcmp(stored.response.data + 2, expected.data(), 16));
  EXPECT_EQ(Get(kLanChannel, 18, 6).Data(4), (std::vector<uint8_t>{6, 0x80, 4, 2}));

  uint8_t cc = 0;
  // The read builds the blocks anew in the layout they were sent in, with the total length 23 in
  // block 0.
  EXPECT_EQ(ReadBlock(2, 0, &cc), Block0(text, 11));
  EXPECT_EQ(cc, kCcOk);
  EXPECT_EQ(ReadBlock(2, 1, &cc), Chars(text, 11, 9));
  EXPECT_EQ(cc, kCcOk);
  // Blocks 0 and 1 already carry the 23 bytes, so block 2 has nothing to return and is refused.
  ReadBlock(2, 2, &cc);
  EXPECT_EQ(cc, kCcInvalidDataField);
  ASSERT_EQ(InitLANPEFConfig(), kLANAlertOk);  // sets 5-8 are kept
  EXPECT_EQ(ReadBlock(2, 1, &cc), Chars(text, 11, 9));
}

TEST_F(LanAlertTest, IPv6TextIsStoredInItsShortestForm) {
  const std::string text = "2001:0db8:0000:0000:0000:0000:0000:0001";  // 39 characters: blocks 0, 1, 2
  // The length byte is 39 + 3 = 42, and the characters split into 11, 16 and 12. The set isn't
  // complete until block 2 has arrived.
  ASSERT_EQ(SendBlock(1, 0, Block0(text, 11)), kCcOk);
  ASSERT_EQ(SendBlock(1, 1, Chars(text, 11, 16)), kCcOk);
  ASSERT_EQ(SendBlock(1, 2, Chars(text, 27, 12)), kCcOk);
  uint8_t cc = 0;
  // What is kept is the address, not the text sent, so a read returns the shortened form. Its 11
  // characters just fit block 0, with length 14.
  EXPECT_EQ(ReadBlock(1, 0, &cc), Block0("2001:db8::1", 11));
  EXPECT_EQ(cc, kCcOk);
}

TEST_F(LanAlertTest, IPv6BlocksOutOfOrderOrOfTheWrongLengthAreRefused) {
  const std::string text = "2001:db8:1:2:3:4:5:6";
  EXPECT_EQ(SendBlock(3, 1, Chars(text, 11, 9)), kCcInvalidDataField);  // before block 0
  ASSERT_EQ(SendBlock(3, 0, Block0(text, 11)), kCcOk);
  // The extra digits make the text 27 characters long, so that 16 can be taken from position 11.
  // Block 0 announced 20 characters, which leaves 9 for block 1, so 16 are refused.
  EXPECT_EQ(SendBlock(3, 1, Chars(text + "0123456", 11, 16)), kCcReqDataLenInvalid);
  EXPECT_EQ(SendBlock(3, 2, Chars(text, 11, 9)), kCcInvalidDataField);
  EXPECT_EQ(SendBlock(3, 0, Block0(text, 10)), kCcReqDataLenInvalid);   // a continuing block 0 is 16 bytes
  EXPECT_EQ(SendBlock(3, 1, Chars(text, 11, 9)), kCcInvalidDataField);  // and the refused one restarted it
  // Destinations run from 1 to 4, so 0 and 5 are the nearest refused values on both sides.
  EXPECT_EQ(SendBlock(0, 0, Block0(text, 11)), kCcInvalidDataField);
  EXPECT_EQ(SendBlock(5, 0, Block0(text, 11)), kCcInvalidDataField);
  EXPECT_EQ(SendBlock(3, 4, {}), kCcInvalidDataField);
  std::vector<uint8_t> reserved = Block0("::1", 3);
  // The first byte of block 0 has to be zero; the rest of this block is a valid one for "::1".
  reserved[0] = 1;
  EXPECT_EQ(SendBlock(3, 0, reserved), kCcInvalidDataField);
  // A length of 3 covers just the type bytes.
  EXPECT_EQ(SendBlock(3, 0, {0x00, 3, 0, 0, 0}), kCcInvalidDataField);  // no text at all
  uint8_t cc = 0;
  ReadBlock(3, 0, &cc);
  EXPECT_EQ(cc, kCcNotSupportedInPresentState);  // nothing was stored
}

TEST_F(LanAlertTest, IPv6TextWithAZoneOrNotAnAddressIsRefused) {
  for (const std::string text : {"fe80::1%2", "nothost"}) {
    SCOPED_TRACE(text);
    // Both texts fit into block 0, so the address is parsed and refused with this one call.
    EXPECT_EQ(SendBlock(4, 0, Block0(text, text.size())), kCcInvalidDataField);
  }
  // Destination 4 is set 8. Its type still reads as zeros, so the type bytes 0x80, 4, 2 sent along
  // with the refused text weren't stored either.
  EXPECT_EQ(Get(kLanChannel, 18, 8).Data(4), (std::vector<uint8_t>{8, 0, 0, 0}));
}

TEST_F(LanAlertTest, IPv6ReadOfASetHoldingIPv4AnswersNotSupported) {
  // Set 5 is the one behind IPv6 destination 1. Format 0x00 makes it an IPv4 address, which the
  // IPv6 read can't return.
  ASSERT_EQ(Set(kLanChannel, 19, {5, 0x00, 0, 192, 0, 2, 5, 0, 0, 0, 0, 0, 0}).Cc(), kCcOk);
  uint8_t cc = 0;
  ReadBlock(1, 0, &cc);
  EXPECT_EQ(cc, kCcNotSupportedInPresentState);
  // Destination 0 is out of range and gets a different code from a valid destination that holds no
  // IPv6 address.
  ReadBlock(0, 0, &cc);
  EXPECT_EQ(cc, kCcInvalidDataField);
  uint8_t count = 0;
  EXPECT_EQ(OnGetIPV6MaxDest(&count), kCcOk);
  EXPECT_EQ(count, kIPv6AlertDestinations);
}

}  // namespace

// The index is the channel number, so the positions of the rows must agree with kKcsChannel,
// kLanChannel and kLanChannel2. The LAN instances follow the order of the LAN rows: 3 is instance
// 0 and 5 is instance 1.
const ChannelInfo G_asChannelInfoTable[kChannelCount] = {
    kUndefinedChannel, kUndefinedChannel, kLanProgramKcs,    kLanProgramLan,    kUndefinedChannel, kLanProgramLan,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
    kUndefinedChannel, kUndefinedChannel, kUndefinedChannel, kUndefinedChannel,
};
const std::span<const SystemInterfaceRequester> G_asSystemInterfaceRequesters{kLanProgramRequesters};
