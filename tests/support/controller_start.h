// The first steps of a controller's start that the channel and dispatch test programs share: the OS layer with
// its tick loop, the channel framework, the message event and the request queue. Fatal failures are reported
// in the caller: call it under ASSERT_NO_FATAL_FAILURE.
#pragma once

void StartChannelsAndRequestQueue();
