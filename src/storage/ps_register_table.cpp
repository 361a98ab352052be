// The registration table of persistent records: its row order fixes every record's PS ID and place in
// the NVRAM area.
#include "firewall/firewall.h"
#include "ipmistack/app.h"
#include "ipmistack/chassis.h"
#include "ipmistack/power_limit.h"
#include "ipmistack/sdr.h"
#include "ipmistack/storage.h"
#include "ipmistack/user.h"
#include "network/lan_ip_config.h"
#include "pef/lan_alert.h"
#include "pef/pef.h"
#include "platform/host_lan_channel.h"
#include "sel/sel.h"
#include "serial/serial_config.h"
#include "sol/sol_config.h"
#include "storage/persistent_storage.h"

namespace {
constexpr uint8_t kRefreshes = 1;
constexpr uint8_t kKeepsTime = 0;
}  // namespace

const PSRegisterEntry G_aPSRegisterTable[kPSMaxRecords + 1] = {
    {RegisterSystemPSID, kRefreshes},
    {RegisterUserInfoPSID, kRefreshes},
    {RegisterLANIPCfgPSID, kRefreshes},
    {RegisterLANConfigPSID, kRefreshes},
    {RegisterLANPEFConfigPSID, kRefreshes},
    {RegisterChassisPSID, kKeepsTime},
    {RegisterSDRPSID, kKeepsTime},
    {RegisterSELPSID, kKeepsTime},
    {RegisterPEFSeldomPSID, kRefreshes},
    {RegisterPEFOftenPSID, kKeepsTime},
    {RegisterSerConfigPSID, kRefreshes},
    {RegisterSOLConfigPSId, kRefreshes},
    {RegisterFirewallSettingPSID, kRefreshes},
    {RegisterUserEncryptIVKeyPSID, kKeepsTime},
    {RegisterSystemInfoPSID, kKeepsTime},
    {RegisterSPMRPSID, kKeepsTime},
    {nullptr, 0},
};

uint32_t PSInitialize(void) { return PSInitializeWith(G_aPSRegisterTable); }
