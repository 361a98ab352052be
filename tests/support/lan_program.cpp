// The services the LAN configuration test programs start first.
#include "support/lan_program.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/deferred.h"
#include "ipmistack/hal.h"
#include "support/os_layer.h"

uint32_t LanProgramSendKcs(uint8_t, uint8_t, IPMIMsg*) { return kChannelOk; }

void StartLanProgramServices() {
  StartOsLayerWithTicks();
  ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
  std::thread([] {
    for (;;) GPEventServeOnce(kGPEventGroupHiSpeed, 10);
  }).detach();
  ASSERT_EQ(DefaultTableInit(), 0u);
}
