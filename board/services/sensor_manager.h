// The board's sensor manager, inside the board: what its start-up and its tests connect it to.
#pragma once

#include <cstdint>

// The library calls the scanner makes: running the SDR initialization agent, and logging one event (7 bytes:
// sensor type, generator ID byte 2, sensor number, direction/type, event data 1-3). BoardSensorScanEventInit
// connects the library's; tests connect their own. Unconnected, the agent is not run and events are dropped.
struct SensorManagerLibraryCalls {
  void (*initAgent)();
  uint8_t (*generateEvent)(const uint8_t event[7]);
};
void BoardSensorManagerConnect(const SensorManagerLibraryCalls& calls);

// Connects the manager to the library and creates the scanner's event flags; a row of the host's
// post-initialization table, before the agent's start. 0, or 1 when the group cannot be created.
uint8_t BoardSensorScanEventInit();

// One scan of every live sensor on the calling thread, as the scanner task does it each period; also runs a
// scheduled re-arm. For the board's tests.
void BoardSensorManagerScanOnce();
