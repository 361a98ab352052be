// The first steps of a controller's start that the channel and dispatch test programs share.
#include "support/controller_start.h"

#include <gtest/gtest.h>

#include "ipmistack/channel.h"
#include "ipmistack/entry.h"
#include "support/os_layer.h"

void StartChannelsAndRequestQueue() {
  StartOsLayerWithTicks();
  ASSERT_EQ(ChannelAccessControlInit(), 0);
  ASSERT_EQ(CreatIPMIMsgEvent(), 0);
  ASSERT_EQ(CreateIPMIMsgQueue(), 0);
}
