// Send operations that record what would leave through a channel.
#include "support/recording_send.h"

SendLog g_sendLog;

uint32_t RecordingSend(uint8_t channelId, uint8_t slot, IPMIMsg* msg) {
  const std::lock_guard guard(g_sendLog.lock);
  g_sendLog.sent.push_back({channelId, slot, *msg});
  return g_sendLog.result;
}

uint32_t RecordingSendKcs(uint8_t channelId, uint8_t slot, IPMIMsg* msg) { return RecordingSend(channelId, slot, msg); }
