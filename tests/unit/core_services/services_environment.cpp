// The test program starts as the firmware does, as far as the common services need: the main thread joins
// the OS layer, the board's device table is in force, the general-purpose events exist and the persistent
// storage serves the system record from the board's NVRAM file.
#include <gtest/gtest.h>

#include "devices.h"
#include "ipmistack/entry.h"
#include "ipmistack/os.h"
#include "storage/persistent_storage.h"

namespace {

constexpr PSRegisterEntry kSystemOnly[] = {{RegisterSystemPSID, 1}, {nullptr, 0}};

class ServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    _lx_ThreadInitialize();
    BoardDeviceTableInit();
    ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
    ASSERT_EQ(PSInitializeWith(kSystemOnly), 0u);
    PSRegistrationStatus status{};
    PSGetRegistrationStatus(&status);
    ASSERT_EQ(status.state, PSState::kServing);
  }
};

const ::testing::Environment* const kServices = ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);

}  // namespace
