// A fence through a group of general-purpose events: two one-shot events, one after the other.
#include "support/gp_event_fence.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/deferred.h"
#include "support/wait_until.h"

namespace {

constexpr int kFences = 2;

std::atomic<bool> g_fencePassed{false};
void PassFence(uint32_t, GPEventEntry*, uint32_t) { g_fencePassed.store(true); }

}  // namespace

void WaitForGPEventGroup(uint32_t group) {
  for (int fence = 0; fence < kFences; ++fence) {
    g_fencePassed.store(false);
    const GPEventEntry entry{.mode = kGPEventOneShot, .callback = PassFence};
    const int32_t bit = RegisterGPEvent(&entry, group);
    ASSERT_NE(bit, kGPEventRegisterFailed);
    ASSERT_EQ(SetGPTaskEvent(static_cast<uint32_t>(bit), group), kGPEventSet);
    ASSERT_TRUE(WaitUntil([] { return g_fencePassed.load(); }));
  }
}
