// The test program's main thread joins the OS layer once, as the firmware's main thread does, so that tests
// may create and wait on the layer's objects.
#include <gtest/gtest.h>

#include "ipmistack/os.h"

namespace {

class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { _lx_ThreadInitialize(); }
};

const ::testing::Environment* const kLayer = ::testing::AddGlobalTestEnvironment(new LayerEnvironment);

}  // namespace
