// What a test program that starts the power manager brings up first, as the firmware's start does: the OS
// layer, the board's device table, channel access, the folders of the power-on hours and restart cause files,
// persistent storage with the program's rows, and the GP event tasks' semaphore.
#pragma once

struct PSRegisterEntry;

// Fatal failures are reported in the caller: call it under ASSERT_NO_FATAL_FAILURE.
void StartPowerGround(const PSRegisterEntry* rows);
