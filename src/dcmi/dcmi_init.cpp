// The DCMI start: the mode from the mode file (or the platform name), the channel lists, the asset tag file,
// the temperature tables with their exception thread, and in DCMI-only mode the network manager's host name
// and IP source; plus the hook registrar and the node-failure sensor.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/framework.h"
#include "core/log.h"
#include "dcmi/dcmi.h"
#include "ipmistack/records.h"
#include "platform/config_framework.h"
#include "platform/network_manager.h"

const DcmiDefaultRow DCMI_default_table[] = {
    {"Tamsel-pass1", kDcmiModeAfterStandard},
    {"Rodane-pass1", kDcmiModeAfterStandard},
    {nullptr, kDcmiModeOff},
};

DcmiChannelNumInfo G_LANChannelNumInfo = {};
DcmiChannelNumInfo G_SerialChannelNumInfo = {};
DcmiCmdHookFunction DcmiCmdHookFuncEntry = nullptr;

const char G_azDefaultAssetTagFile[] = "/flash/data0/BMC_Data/AssetTag.dat";
const char G_szDcmiHostnamePrefix[] = "DCMI-";

namespace {

constexpr uint8_t kMedium8023Lan = 0x04;
constexpr uint8_t kMediumAsyncSerial = 0x05;
constexpr const char* kModeKey = "DcmiMode";
constexpr const char* kMcIdStringKey = "yvo_management_controller_id_str";
constexpr uint8_t kAbstractInterface1 = 1;
// What the DCMI-only mode asks of the interface's two IP-source fields.
constexpr uint8_t kIpSourceDcmi = 135;
constexpr uint32_t kGlobalConfigRetryMs = 10;

uint32_t ModeFromPlatformName() {
  const char* platform = std::getenv("YOR_PLATFORM");
  if (platform == nullptr) return kDcmiModeOff;
  for (const DcmiDefaultRow* row = DCMI_default_table; row->platform != nullptr; ++row) {
    if (std::strcmp(row->platform, platform) == 0) return row->mode;
  }
  return kDcmiModeOff;
}

void FillChannelLists() {
  G_LANChannelNumInfo = {};
  G_SerialChannelNumInfo = {};
  if (GetChannelNumInfoByMediumType(kMedium8023Lan, &G_LANChannelNumInfo.count) != kChannelNumInfoOk) {
    LOG_TRACE(kLogBoth, kLogError, "Get LAN channel number info error\n");
  }
  if (GetChannelNumInfoByMediumType(kMediumAsyncSerial, &G_SerialChannelNumInfo.count) != kChannelNumInfoOk) {
    LOG_TRACE(kLogBoth, kLogError, "Get Serial channel number info error\n");
  }
}

// An empty tag is 64 zero bytes; the file exists from the first start on.
void CreateAssetTagFileIfMissing() {
  if (FILE* existing = std::fopen(G_azDefaultAssetTagFile, "rb"); existing != nullptr) {
    std::fclose(existing);
    return;
  }
  FILE* file = std::fopen(G_azDefaultAssetTagFile, "wb");
  if (file == nullptr) {
    LOG_TRACE(kLogBoth, kLogError, "Cannot create %s\n", G_azDefaultAssetTagFile);
    return;
  }
  const uint8_t empty[kAssetTagFileBytes] = {};
  std::fwrite(empty, 1, sizeof empty, file);
  std::fflush(file);
  fsync(fileno(file));
  std::fclose(file);
}

// The identifier starts as the network manager's host name. The manager must answer before DCMI-only mode
// can go on, so this waits for it.
void TakeHostNameAsIdentifier() {
  NetGlobalConfig config = {};
  for (;;) {
    const int32_t status = qorv_porlux_glbconfget(&config);
    LOG_TRACE(kLogBoth, kLogInfo, "qorv_porlux_glbconfget status %d\n", static_cast<int>(status));
    if (status == kNetMgrOk) break;
    usleep(kGlobalConfigRetryMs * 1000);
  }
  config.hostName[sizeof config.hostName - 1] = '\0';
  if (config.hostName[0] != '\0') yvo_config_set_str(kMcIdStringKey, config.hostName, 1);
}

bool PatchIpSource() {
  NetIfConfig config;
  uint32_t size = sizeof config;
  if (const int32_t status = qorv_porlux_ifconfdatainit(&config, &size); status != kNetMgrOk) {
    LOG_TRACE(kLogBoth, kLogError, "%s - Failed to patch IP source #01, status: %d\n", "DcmiInit",
              static_cast<int>(status));
    return false;
  }
  config.ipSource = kIpSourceDcmi;
  config.ipSourceAlternate = kIpSourceDcmi;
  if (const int32_t status = qorv_porlux_ifconfset(kAbstractInterface1, &config); status != kNetMgrOk) {
    LOG_TRACE(kLogBoth, kLogError, "%s - Failed to patch IP source #02, status: %d\n", "DcmiInit",
              static_cast<int>(status));
    return false;
  }
  return true;
}

}  // namespace

uint32_t DcmiDecideMode() {
  uint32_t mode = kDcmiModeOff;
  if (FILE* file = std::fopen(kDcmiModeFile, "rb"); file != nullptr) {
    const int first = std::fgetc(file);
    std::fclose(file);
    if (first == '1') {
      mode = kDcmiModeOnly;
      G_ActRequestHandleTablePtr = G_asDCMIReqeustHandleTable;
      G_u16ActRequestHandleTableSize = G_u16DCMIRequestHandleTableSize;
    } else if (first == '2') {
      mode = kDcmiModeAfterStandard;
    }
  } else {
    mode = ModeFromPlatformName();
  }
  G_u32DcmiInitMode = mode;
  if (yvo_config_set_int(kModeKey, mode, 0) == 0) LOG_TRACE(kLogBoth, kLogError, "Set DcmiMode yvo variable error! \n");
  LOG_TRACE(kLogBoth, kLogInfo, "Get G_u32DcmiInitMode(%x)\n\n\n\n", static_cast<unsigned>(mode));
  return mode;
}

uint32_t DcmiInit(void) {
  LOG_TRACE(kLogBoth, kLogInfo, "DcmiInit\n");
  const uint32_t mode = DcmiDecideMode();
  if (mode == kDcmiModeOff) return kInitRowOk;

  FillChannelLists();
  CreateAssetTagFileIfMissing();
  TemperatureSensorTableInit();
  DCMIThermalLimitStartExceptionTask();
  DCMILoadThermalInformation();
  if (mode == kDcmiModeAfterStandard) return kInitRowOk;

  TakeHostNameAsIdentifier();
  return PatchIpSource() ? kInitRowOk : kInitRowFailed;
}

void DCMIRegisterHookFunction(uint32_t kind, DcmiCmdHookFunction fn) {
  if (kind != kDcmiHookKindCommand) return;
  DcmiCmdHookFuncEntry = fn;
  LOG_TRACE(kLogBoth, kLogInfo, "Register DCMI_COMMAND_HOOK_TYPE function at %x\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(fn)));
}

namespace {

uint32_t DCMINodeFailureInit(uint16_t, uint16_t, uint32_t, const SensorTableEntry*) { return 0; }
uint32_t DCMINodeFailureRead(uint16_t, uint16_t, uint32_t, uint16_t, uint32_t, uint8_t*) { return 0; }

}  // namespace

const OnChipSensorAPI G_sONCHIP_NodeFailure_IOSAPI = {DCMINodeFailureInit, DCMINodeFailureRead};
