// PEF's start as the PEF test programs share it.
#include "support/pef_start.h"

#include <gtest/gtest.h>

#include "ipmistack/pef.h"
#include "pef/pef.h"
#include "storage/persistent_storage.h"
#include "support/leak_exempt.h"
#include "support/os_layer.h"

namespace {

const PSRegisterEntry kPEFRecords[] = {{RegisterPEFSeldomPSID, 1}, {RegisterPEFOftenPSID, 0}, {nullptr, 0}};

}  // namespace

void StartPEFWithItsRecords() {
  ASSERT_EQ(StartStorageWith(kPEFRecords), 0u);
  ASSERT_EQ(CreateGPEventAndSemaphore(), 0);
  CalcPEFMemSize(0);
  ASSERT_EQ(PEFInit(), 0);
  ASSERT_NE(G_u8PEFFlags & kPEFFlagReady, 0) << "PEF ready";
  ASSERT_NO_FATAL_FAILURE(StartTestTasks({{"GPLoEvt", GPLoSpeedEventHandlerTask}}));
}
