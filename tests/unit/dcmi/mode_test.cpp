// The DCMI mode: decided from the mode file's first character, else from the platform name, and the command
// search it chooses.
#include <cstdio>
#include <cstring>

#include "dcmi/dcmi.h"
#include "dcmi_fixture.h"
#include "ipmistack/records.h"
#include "platform/config_framework.h"
#include "platform/network_manager.h"

namespace {

class DcmiMode : public DcmiTest {};

TEST_F(DcmiMode, FileDecidesThenPlatformName) {
  struct Case {
    const char* file;
    const char* platform;
    uint32_t mode;
  };
  // When the file exists its first character alone decides, so " 1" means off because of the
  // leading space. The platform name counts only in rows with a null file.
  const Case cases[] = {
      {"2\n", nullptr, kDcmiModeAfterStandard},
      {"1", nullptr, kDcmiModeOnly},
      {"0", nullptr, kDcmiModeOff},
      {" 1", nullptr, kDcmiModeOff},
      {"", "Rodane-pass1", kDcmiModeOff},  // an empty file still decides: the name is not asked
      {nullptr, "Rodane-pass1", kDcmiModeAfterStandard},
      {nullptr, "Tamsel-pass1", kDcmiModeAfterStandard},
      {nullptr, "Rodane-pass2", kDcmiModeOff},
      {nullptr, nullptr, kDcmiModeOff},
  };
  for (const Case& c : cases) {
    const char* what = c.file != nullptr ? c.file : c.platform != nullptr ? c.platform : "nothing";
    EXPECT_EQ(DecideModeWith(c.file, c.platform), c.mode) << what;
    EXPECT_EQ(G_u32DcmiInitMode, c.mode) << what;
    // Preset to a value that is no mode, so a setting that was never published cannot match by
    // chance.
    uint32_t published = 0xFF;
    EXPECT_NE(yvo_config_get_int("DcmiMode", &published), 0);
    EXPECT_EQ(published, c.mode) << what;
    // DecideModeWith makes the master table active before each decision, so a row never sees the
    // table left by the row before it.
    const bool dcmiActive = G_ActRequestHandleTablePtr == G_asDCMIReqeustHandleTable;
    EXPECT_EQ(dcmiActive, c.mode == kDcmiModeOnly) << "only the file's '1' makes the DCMI table active: " << what;
  }
}

struct Search {
  uint8_t netFn;
  uint8_t cmd;
};

// The row is meaningful only after a true result, which is why the tests use ASSERT_TRUE before
// reading it.
bool Found(Search s, RequestHandleEntry* row) {
  return RequestHandleTableSearch(s.netFn, s.cmd, row) == kCommandRowFound;
}

TEST_F(DcmiMode, ModesChooseTheTablesSearched) {
  constexpr Search kGetSelInfo{0x0A, 0x40};
  // This command is in the master table but not in the DCMI table, and Get Asset Tag is the other
  // way round. Together they show which tables a mode searches.
  constexpr Search kSetEventReceiver{0x04, 0x00};
  constexpr Search kGetAssetTag{0x2C, 0x06};
  constexpr Search kSensorInfo{0x2C, 0x07};
  RequestHandleEntry row{};

  ASSERT_EQ(DecideModeWith("1"), kDcmiModeOnly);
  EXPECT_TRUE(Found(kGetSelInfo, &row));
  EXPECT_FALSE(Found(kSetEventReceiver, &row)) << "only the DCMI table is searched";
  ASSERT_TRUE(Found(kSensorInfo, &row));
  EXPECT_EQ(row.minPrivilege, kPrivOperator);

  ASSERT_EQ(DecideModeWith("2"), kDcmiModeAfterStandard);
  EXPECT_TRUE(Found(kSetEventReceiver, &row));
  EXPECT_TRUE(Found(kGetAssetTag, &row));

  ASSERT_EQ(DecideModeWith("0"), kDcmiModeOff);
  EXPECT_FALSE(Found(kGetAssetTag, &row));
  ASSERT_TRUE(Found({0x2C, 0x01}, &row)) << "the capabilities row of the master table serves group 52h";
  // The handler sorts by group byte: DCh is turned away in mode 0 while 52h goes on to the host
  // interface. Only "not invalid command" is checked, as the code for 52h depends on the bootstrap
  // settings.
  EXPECT_EQ(Call(row.handler.request, {0xDC, 0x01}).cc, kCcInvalidCommand);
  EXPECT_NE(Call(row.handler.request, {0x52, 0x01}).cc, kCcInvalidCommand);
}

TEST_F(DcmiMode, DcmiOnlyStartTakesTheHostNameAndPatchesTheIpSource) {
  NetGlobalConfig global{};
  uint32_t size = sizeof global;
  ASSERT_EQ(qorv_porlux_glbconfdatainit(&global, &size), kNetMgrOk);
  std::strcpy(global.hostName, "node-a");
  ASSERT_EQ(qorv_porlux_glbconfset(&global), kNetMgrOk);
  // Set to something other than the host name, so that "node-a" read back below must have come
  // from the start.
  ASSERT_NE(yvo_config_set_str("yvo_management_controller_id_str", "other", 0), 0);

  std::remove("/flash/data0/BMC_Data/dcmi");
  FILE* file = std::fopen("/flash/data0/BMC_Data/dcmi", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("1", file);
  std::fclose(file);
  // A second DcmiInit in the same process, this time in mode 1. TearDown restores the mode and the
  // table, but not the host name, the identifier or the IP source.
  EXPECT_EQ(DcmiInit(), kInitRowOk);
  EXPECT_EQ(G_ActRequestHandleTablePtr, G_asDCMIReqeustHandleTable);
  char id[64] = {};
  ASSERT_NE(yvo_config_get_str("yvo_management_controller_id_str", id, sizeof id), 0);
  EXPECT_STREQ(id, "node-a");
  NetIfConfig interface {};
  ASSERT_EQ(qorv_porlux_ifconfget(1, &interface), kNetMgrOk);
  EXPECT_EQ(interface.ipSource, 135);
  EXPECT_EQ(interface.ipSourceAlternate, 135);
}

}  // namespace
