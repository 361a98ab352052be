// The persistent record of the board's LAN channel driver: one block of channel access settings per LAN
// instance, registered with the library's storage under the ID the driver keeps.
#include "ipmistack/hal.h"
#include "ipmistack/storage.h"
#include "platform/host_lan_channel.h"

uint8_t G_u8PSLANCfgID = kPSInvalidId;

uint8_t RegisterLANConfigPSID(void) {
  const uint16_t instances = RawLANNumber();
  G_u8PSLANCfgID = RegisterPSTableIndex(static_cast<uint16_t>(kLANChannelPSRecordBytes * instances));
  return G_u8PSLANCfgID;
}
