// Bringing up the OS layer once for a test program, as the firmware's main does: the log, the calling thread
// as the layer's first thread, the timer thread, and the tick loop on a thread of its own.
#pragma once

void StartOsLayerWithTicks();
