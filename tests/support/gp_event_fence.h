// Waiting in a test until a group of general-purpose events has run everything raised before the call.
#pragma once

#include <cstdint>

// Events of a group run in bit order within a pass, and passes one after another: a one-shot event raised after
// the others may still share their pass and run before those of higher bits, but a second one, raised once the
// first has run, comes only in a later pass. Fails the test when a fence does not pass in time.
void WaitForGPEventGroup(uint32_t group);
