// The registration table of persistent records: its row order fixes every record's PS ID and place in
// the NVRAM area. Rows join here as their modules arrive.
#include "firewall/firewall.h"
#include "ipmistack/app.h"
#include "ipmistack/sdr.h"
#include "ipmistack/storage.h"
#include "network/lan_ip_config.h"
#include "platform/host_lan_channel.h"
#include "sel/sel.h"
#include "storage/persistent_storage.h"

namespace {
constexpr uint8_t kRefreshes = 1;
}  // namespace

const PSRegisterEntry G_aPSRegisterTable[kPSMaxRecords + 1] = {
    {RegisterSystemPSID, kRefreshes},
    {RegisterLANIPCfgPSID, kRefreshes},
    {RegisterLANConfigPSID, kRefreshes},
    {RegisterFirewallSettingPSID, kRefreshes},
    {RegisterSDRPSID, 0},
    {RegisterSELPSID, kRefreshes},
    {RegisterSystemInfoPSID, 0},
    {nullptr, 0},
};

uint32_t PSInitialize(void) { return PSInitializeWith(G_aPSRegisterTable); }
