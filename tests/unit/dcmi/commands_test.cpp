// The DCMI commands of the mode's own module: capabilities, the asset tag (file and hook), sensor info over
// the shipped SDRs and the DHCP configuration parameters.
#include <cstring>
#include <string>

#include "dcmi/dcmi.h"
#include "dcmi_fixture.h"
#include "platform/config_framework.h"
#include "sel/sel.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Takes the first part by value, so the caller's bytes stay as they are and calls can be nested in
// the tables.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DcmiCommands : public DcmiTest {
 protected:
  void SetUp() override {
    DcmiTest::SetUp();
    // Type 3 with language 0 is a pair that gives completion code 00h, so tests that do not look
    // at the tag's type get plain success.
    ASSERT_NE(yvo_config_set_int("fru_product_asset_tl_type", 3, 0), 0);
    ASSERT_NE(yvo_config_set_int("fru_product_lang_code", 0, 0), 0);
  }
};

TEST_F(DcmiCommands, CapabilitiesByParameter) {
  // 5000 is 1388h and more than the field can express, so the answer to parameter 2 carries FFFh
  // instead, low byte first as FF 0F.
  G_sSELProperties.capacity.store(5000);
  struct Case {
    Bytes request;
    Answer answer;
  };
  // Good answers begin with the group DCh and the bytes 01 05 02, followed by the parameter's own
  // data. Parameters 0 and 6 lie on either side of the valid range and get CCh, as does a foreign
  // group.
  const Case cases[] = {
      {{0xDC, 0x01}, {0x00, {0xDC, 0x01, 0x05, 0x02, 0x00, 0x01, 0x07}}},              // two LAN channels, serial
      {{0xDC, 0x02}, {0x00, {0xDC, 0x01, 0x05, 0x02, 0xFF, 0x0F, 0x00, 0x00, 0x01}}},  // SEL capped at FFFh
      {{0xDC, 0x03}, {0x00, {0xDC, 0x01, 0x05, 0x02, 0x20, 0x00}}},
      {{0xDC, 0x04}, {0x00, {0xDC, 0x01, 0x05, 0x02, 0x01, 0x09, 0x02}}},  // serial is channel 2
      {{0xDC, 0x00}, {0xCC, {}}},
      {{0xDC, 0x06}, {0xCC, {}}},
      {{0xDD, 0x01}, {0xCC, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiGetDcmiCapabilityInfo, c.request), c.answer);
  // For parameter 5 only the shape is checked: byte 4 holds the count and the codes follow it. The
  // size check must be an ASSERT, since data[4] is read right after.
  const Answer periods = Call(CmdDcmiGetDcmiCapabilityInfo, {0xDC, 0x05});
  ASSERT_EQ(periods.cc, 0x00);
  ASSERT_GE(periods.data.size(), 5u);
  EXPECT_EQ(periods.data.size(), 5u + periods.data[4]) << "the count is followed by that many period codes";
}

TEST_F(DcmiCommands, GetAssetTagPiecesOfATwentyCharacterTag) {
  WriteAssetTagFile("ABCDEFGHIJKLMNOPQRST");
  struct Case {
    Bytes request;
    Answer answer;
  };
  // A request is group, offset and count; the answer gives the full tag length before the piece.
  // At offset 16 only 4 of the 16 characters asked for are left. An offset at the tag's end gets
  // CAh, while a count above 16 or a range such as 50 + 14 = 64 gets C9h whatever the tag holds.
  const Case cases[] = {
      {{0xDC, 0, 16}, {0x00, Concat({0xDC, 20}, Text("ABCDEFGHIJKLMNOP"))}},
      {{0xDC, 16, 16}, {0x00, Concat({0xDC, 20}, Text("QRST"))}},
      {{0xDC, 20, 1}, {0xCA, {}}},
      {{0xDC, 63, 0}, {0xC9, {}}},
      {{0xDC, 0, 17}, {0xC9, {}}},
      {{0xDC, 50, 14}, {0xC9, {}}},
      {{0xDB, 0, 1}, {0xCC, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiGetAssetTag, c.request), c.answer);
}

TEST_F(DcmiCommands, GetAssetTagCodeFollowsTheFruTypeAndLanguage) {
  WriteAssetTagFile("rack-7");
  struct Case {
    uint32_t type;
    uint32_t language;
    uint8_t cc;
  };
  // The language matters only for type 3, where 25 still passes and 26 gives 83h. Types 0 to 2
  // have a code each.
  const Case cases[] = {{3, 0, 0x00}, {3, 25, 0x00}, {3, 26, 0x83}, {0, 0, 0x80},
                        {1, 0, 0x81}, {2, 0, 0x82},  {7, 0, 0x00}};
  for (const Case& c : cases) {
    ASSERT_NE(yvo_config_set_int("fru_product_asset_tl_type", c.type, 0), 0);
    ASSERT_NE(yvo_config_set_int("fru_product_lang_code", c.language, 0), 0);
    const Answer answer = Call(CmdDcmiGetAssetTag, {0xDC, 0, 16});
    EXPECT_EQ(answer.cc, c.cc) << "type " << c.type << " language " << c.language;
    // The tag comes back in full with each of these codes, so a code of 80h to 83h describes the
    // text and is not a refusal.
    EXPECT_EQ(answer.data, Concat({0xDC, 6}, Text("rack-7")));
  }
  WriteAssetTagFile("");
  ASSERT_NE(yvo_config_set_int("fru_product_asset_tl_type", 0, 0), 0);
  EXPECT_EQ(Call(CmdDcmiGetAssetTag, {0xDC, 0, 16}), (Answer{0x00, {0xDC, 0x00}})) << "an empty tag has no type";
}

TEST_F(DcmiCommands, SetAssetTagEndsTheTagAfterTheWrite) {
  WriteAssetTagFile("seven77");
  // The write sets the new end at offset plus count, here 3, so nothing of the longer old tag may
  // remain: the file is 64 bytes, with zeros behind the text.
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 0, 3}, Text("abc"))), (Answer{0x00, {0xDC, 3}}));
  Bytes expected(64, 0);
  std::memcpy(expected.data(), "abc", 3);
  EXPECT_EQ(AssetTagFile(), expected);
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 3, 2}, Text("de"))), (Answer{0x00, {0xDC, 5}})) << "appended";

  struct Case {
    const char* what;
    Bytes request;
    uint8_t cc;
  };
  // The tag is now abcde with length 5. Offset 5 would append, but offset 6 would leave a gap and
  // is refused. A count that does not match the data gets C7h; 60 + 4 = 64 goes past the limit of
  // 63.
  const Case cases[] = {
      {"count 4 with 5 data bytes", Concat({0xDC, 0, 4}, Text("wxyz!")), 0xC7},
      {"beyond the text", Concat({0xDC, 6, 1}, Text("x")), 0xC9},
      {"count 17", Concat({0xDC, 0, 17}, Bytes(17, 'x')), 0xC9},
      {"past 63", Concat({0xDC, 60, 4}, Text("wxyz")), 0xC9},
      {"group", Concat({0x00, 0, 1}, Text("x")), 0xCC},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiSetAssetTag, c.request).cc, c.cc) << c.what;
  // None of the refused writes may have touched the tag.
  EXPECT_EQ(Call(CmdDcmiGetAssetTag, {0xDC, 0, 16}).data, Concat({0xDC, 5}, Text("abcde")));

  RemoveAssetTagFile();
  // Without a file the tag has length 0, so a write at offset 1 would leave a gap.
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 1, 1}, Text("x"))).cc, 0xC9) << "no file: offset 0 only";
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 0, 2}, Text("ok"))), (Answer{0x00, {0xDC, 2}}));
  EXPECT_EQ(AssetTagFile().size(), 64u);
}

// A host that keeps the tag itself: it fails, leaves the tag to the file, or answers.
uint32_t g_hookResult = kDcmiHookNotHandled;
// The answer is filled in before g_hookResult is returned, even when that says failed or not
// handled. The tests thereby also show that such an answer is ignored.
uint32_t TagHook(uint32_t type, const void* in, void* out) {
  if (type == kDcmiHookGetAssetTag) {
    const auto& request = *static_cast<const DcmiStringGetIn*>(in);
    auto& answer = *static_cast<DcmiAssetTagGetOut*>(out);
    answer = {.completionCode = 0, .totalLength = 5, .returned = 2, .data = {}};
    // Adding the offset proves that the hook receives it: offset 1 gives i instead of h.
    answer.data[0] = static_cast<uint8_t>('h' + request.offset);
    answer.data[1] = 'k';
  } else if (type == kDcmiHookSetAssetTag) {
    *static_cast<DcmiStringSetOut*>(out) = {.completionCode = 0xD5, .totalLength = 0};
  }
  return g_hookResult;
}

TEST_F(DcmiCommands, AssetTagHookAnswersFailsOrLeavesItToTheFile) {
  WriteAssetTagFile("file");
  DCMIRegisterHookFunction(kDcmiHookKindCommand, TagHook);
  g_hookResult = kDcmiHookNotHandled;
  EXPECT_EQ(Call(CmdDcmiGetAssetTag, {0xDC, 0, 16}).data, Concat({0xDC, 4}, Text("file")));
  g_hookResult = kDcmiHookFailed;
  // A failing hook has no code of its own to pass on, so reading answers CAh and writing C9h; the
  // file does not step in.
  EXPECT_EQ(Call(CmdDcmiGetAssetTag, {0xDC, 0, 16}).cc, 0xCA);
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 0, 1}, Text("x"))).cc, 0xC9);
  g_hookResult = 0;
  EXPECT_EQ(Call(CmdDcmiGetAssetTag, {0xDC, 1, 2}), (Answer{0x00, {0xDC, 5, 'i', 'k'}}));
  EXPECT_EQ(Call(CmdDcmiSetAssetTag, Concat({0xDC, 0, 1}, Text("x"))).cc, 0xD5) << "the hook's own code";
  EXPECT_EQ(AssetTagFile(), Concat(Text("file"), Bytes(60, 0))) << "the file is left alone";
}

// A hook that claims more bytes than its tag holds past the offset, or than were asked for.
uint32_t GenerousTagHook(uint32_t type, const void* in, void* out) {
  if (type != kDcmiHookGetAssetTag) return kDcmiHookNotHandled;
  const auto& request = *static_cast<const DcmiStringGetIn*>(in);
  auto& answer = *static_cast<DcmiAssetTagGetOut*>(out);
  // Claims 200 bytes although the answer holds only 16 and the tag only 5, so the caller has to
  // apply the limits.
  answer = {.completionCode = 0, .totalLength = 5, .returned = 200, .data = {}};
  for (uint8_t i = 0; i < kDcmiAssetTagChunkBytes; ++i) answer.data[i] = static_cast<uint8_t>('a' + request.offset + i);
  return 0;
}

TEST_F(DcmiCommands, AssetTagFromAHookKeepsTheRulesOfTheFile) {
  DCMIRegisterHookFunction(kDcmiHookKindCommand, GenerousTagHook);
  struct Case {
    const char* what;
    Bytes request;
    Answer answer;
  };
  // The piece is the smallest of the claim, the count asked for and what the tag has left: at
  // offset 3 of 5 that is 2 characters, d and e. An offset at or past the end gets CAh, as with
  // the file.
  const Case cases[] = {
      {"cut to the tag's end", {0xDC, 3, 16}, {0x00, Concat({0xDC, 5}, Text("de"))}},
      {"cut to the count", {0xDC, 0, 2}, {0x00, Concat({0xDC, 5}, Text("ab"))}},
      {"offset at the tag's end", {0xDC, 5, 1}, {0xCA, {}}},
      {"offset past it", {0xDC, 9, 1}, {0xCA, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiGetAssetTag, c.request), c.answer) << c.what;
}

TEST_F(DcmiCommands, SensorInfoOverTheShippedInletRecord) {
  struct Case {
    const char* what;
    Bytes request;
    Answer answer;
  };
  // The board ships one inlet temperature sensor, record ID 2 (legacy entity 37h, instance 1).
  const Case cases[] = {
      {"all inlet, new ID", {0xDC, 0x01, 0x40, 0, 0}, {0x00, {0xDC, 1, 1, 0x02, 0x00}}},
      {"all inlet, legacy ID", {0xDC, 0x01, 0x37, 0, 0}, {0x00, {0xDC, 1, 1, 0x02, 0x00}}},
      {"start after the first", {0xDC, 0x01, 0x40, 0, 1}, {0x00, {0xDC, 1, 0}}},
      {"instance 1", {0xDC, 0x01, 0x40, 1, 0}, {0x00, {0xDC, 1, 1, 0x02, 0x00}}},
      {"instance 2", {0xDC, 0x01, 0x40, 2, 0}, {0x00, {0xDC, 1, 0}}},
      {"CPU", {0xDC, 0x01, 0x41, 0, 0}, {0x00, {0xDC, 0, 0}}},
      {"instance and start", {0xDC, 0x01, 0x40, 1, 1}, {0xCC, {}}},
      {"sensor type 2", {0xDC, 0x02, 0x40, 0, 0}, {0xCC, {}}},
      {"entity 41h's neighbour", {0xDC, 0x01, 0x43, 0, 0}, {0xCC, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(CmdDcmiGetDcmiSensorInfo, c.request), c.answer) << c.what;
}

TEST_F(DcmiCommands, ConfigurationParametersSetAndGetBack) {
  struct Case {
    Bytes set;
    Bytes get;
  };
  // Set requests are group, parameter, set selector and value. Reading back puts 01 05 01 before
  // the value. Parameters 4 and 5 are two bytes, low byte first: 2C 01 is 300.
  const Case cases[] = {
      {{0xDC, 2, 0, 0x83}, {0xDC, 0x01, 0x05, 0x01, 0x83}},
      {{0xDC, 2, 0, 0x00}, {0xDC, 0x01, 0x05, 0x01, 0x00}},
      {{0xDC, 3, 0, 10}, {0xDC, 0x01, 0x05, 0x01, 10}},
      {{0xDC, 4, 0, 0x2C, 0x01}, {0xDC, 0x01, 0x05, 0x01, 0x2C, 0x01}},
      {{0xDC, 5, 0, 0x40, 0x00}, {0xDC, 0x01, 0x05, 0x01, 0x40, 0x00}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(CmdDcmiSetDMCIConfigParam, c.set), (Answer{0x00, {0xDC}})) << int{c.set[1]};
    EXPECT_EQ(Call(CmdDcmiGetDMCIConfigParam, {0xDC, c.set[1], 0}), (Answer{0x00, c.get}));
  }
  // Starts at 0 for the case that the counter has no value yet. Only the difference counts, as
  // earlier activity may have raised it.
  uint32_t restarts = 0;
  yvo_config_get_int("dhcp_restart", &restarts);
  ASSERT_EQ(Call(CmdDcmiSetDMCIConfigParam, {0xDC, 1, 0, 0x01}).cc, 0x00);
  ASSERT_EQ(Call(CmdDcmiSetDMCIConfigParam, {0xDC, 1, 0, 0x00}).cc, 0x00);
  uint32_t after = 0;
  ASSERT_NE(yvo_config_get_int("dhcp_restart", &after), 0);
  EXPECT_EQ(after, restarts + 1) << "only 01h asks for a DHCP restart";
  // Parameter 1 triggers an action, and reading it gives 00h.
  EXPECT_EQ(Call(CmdDcmiGetDMCIConfigParam, {0xDC, 1, 0}), (Answer{0x00, {0xDC, 0x01, 0x05, 0x01, 0x00}}));
}

TEST_F(DcmiCommands, ConfigurationParametersRefuse) {
  struct Case {
    const char* what;
    CmdHandler handler;
    Bytes request;
    uint8_t cc;
  };
  // C7h stands for a wrong number of data bytes, CCh for a value, selector, parameter or group
  // that is not accepted. The bits of 83h pass in the test above, while 04h is reserved.
  const Case cases[] = {
      {"reserved discovery bits", CmdDcmiSetDMCIConfigParam, {0xDC, 2, 0, 0x04}, 0xCC},
      {"timing 1 the validator refuses", CmdDcmiSetDMCIConfigParam, {0xDC, 3, 0, 0}, 0xCC},
      {"timing 2 with one byte", CmdDcmiSetDMCIConfigParam, {0xDC, 4, 0, 0x10}, 0xC7},
      {"activate with two bytes", CmdDcmiSetDMCIConfigParam, {0xDC, 1, 0, 1, 0}, 0xC7},
      {"set selector 1", CmdDcmiSetDMCIConfigParam, {0xDC, 3, 1, 4}, 0xCC},
      {"parameter 6", CmdDcmiSetDMCIConfigParam, {0xDC, 6, 0, 4}, 0xCC},
      {"get with set selector", CmdDcmiGetDMCIConfigParam, {0xDC, 3, 1}, 0xCC},
      {"get parameter 0", CmdDcmiGetDMCIConfigParam, {0xDC, 0, 0}, 0xCC},
      {"get group", CmdDcmiGetDMCIConfigParam, {0xDB, 3, 0}, 0xCC},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.handler, c.request).cc, c.cc) << c.what;
}

}  // namespace
