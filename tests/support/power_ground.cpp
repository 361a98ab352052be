// What a test program that starts the power manager brings up first.
#include "support/power_ground.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devices.h"
#include "ipmistack/channel.h"
#include "ipmistack/entry.h"
#include "power/power_manager.h"
#include "support/leak_exempt.h"
#include "support/os_layer.h"

void StartPowerGround(const PSRegisterEntry* rows) {
  StartOsLayerWithTicks();
  BoardDeviceTableInit();
  ASSERT_EQ(ChannelAccessControlInit(), 0);
  std::filesystem::create_directories(std::filesystem::path(kPOHFilePath).parent_path());
  std::filesystem::create_directories(std::filesystem::path(kRestartCauseFilePath).parent_path());
  ASSERT_EQ(StartStorageWith(rows), 0u);
  ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
}
