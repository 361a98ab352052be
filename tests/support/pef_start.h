// PEF started for a test program over persistent storage that holds PEF's two records, with the low-speed
// event task that carries its deferred work.
#pragma once

// Fatal failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartPEFWithItsRecords();
