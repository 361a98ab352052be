// The serial channel as the configuration sees it, played by the test: two instances, and records of what
// the configuration asked of the channel, the mux glue and the single session.
#include "serial_config_fixture.h"

// Answers the configuration's calls from memory: each call that asks for an action adds to a
// counter or list in g_channel, and where a test needs a failure the result is read from there
// too. Lookups go through g_instances and are bounded by G_u8SerInstCnt, which starts at 0, so no
// port resolves until that count is raised.
ChannelDouble g_channel;
std::array<SerChannelInst, kPorts> g_instances{};

uint8_t G_u8SerInstCnt = 0;
uint8_t G_u8SerMemID = 0;

namespace {
// Counts before deciding, so a failed activation is counted as well. With failingActivation at 2,
// channel 2 gets 1 and channel 3 gets 0.
uint32_t Activate(uint8_t channelId) {
  ++g_channel.activations;
  return channelId == g_channel.failingActivation ? 1 : 0;
}
}  // namespace

const SerChannelServiceFuncTable G_aSerChannelBServiceFuncTable = {Activate, nullptr, nullptr};
const SerChannelServiceFuncTable G_aSerChannelTServiceFuncTable = {Activate, nullptr, nullptr};

SerChannelInst* SerGetInstanceByDevID(uint8_t port) { return port < G_u8SerInstCnt ? &g_instances[port] : nullptr; }

// The index comes from pointer distance, so the instance must be an element of g_instances:
// &g_instances[1] gives 1.
uint16_t SerGetDevIDByInstance(const SerChannelInst* instance) {
  return static_cast<uint16_t>(instance - g_instances.data());
}

uint32_t SerResetMode(SerChannelInst* instance, uint8_t connectionMode) {
  // Recorded before the result is returned, so a switch the test makes fail still shows in the
  // list.
  g_channel.modeSwitches.push_back(connectionMode);
  (void)instance;
  return g_channel.modeSwitchResult;
}

void SerResetSessTimeout(SerChannelInst*, uint32_t start) { g_channel.timeoutResets.push_back(start); }

void SerResetPingTimer(SerChannelInst*) { ++g_channel.pingResets; }

void SerResetMux(SerChannelInst*) { ++g_channel.muxResets; }

uint32_t SingleSessCtrlCloseSession(uint8_t channelId) {
  g_channel.closedSessions.push_back(channelId);
  return 1;
}

uint32_t SingleSessSetChnlPrivLimit(uint8_t channelId, uint8_t privilege) {
  g_channel.privilegeLimits.emplace_back(channelId, privilege);
  return 1;
}

uint8_t SerialChannelNumber() { return G_u8SerInstCnt; }

uint8_t GetSerChannelProtocolType(uint8_t channelId) {
  return channelId == kSerialChannelId ? g_channel.protocol : kSerNoProtocol;
}
