// The board's simulated device drivers: the operation tables its device table points to, and the few
// handles the board's own tests and services use to look at the simulated hardware.
#pragma once

#include <cstdint>

#include "platform/device_table.h"

// NVRAM: one file under /flash/data0 per device, chosen by the row's driver-private word.
enum class BoardNVRAMFile : uint32_t { kSel = 0, kSdr = 1, kFru = 2, kPersistentStorage = 3 };
extern const NVRAMDeviceIOAPI G_sBoardNVRAMFileIOAPI;
const char* BoardNVRAMPath(BoardNVRAMFile file);

// Discrete lines and fans, kept in memory; a row's driver-private word is its line or fan number.
inline constexpr uint32_t kBoardDiscreteLines = 8;
inline constexpr uint32_t kBoardFans = 2;
extern const DiscreteDeviceIOAPI G_sBoardGPIOIOAPI;
extern const FanDeviceIOAPI G_sBoardFanIOAPI;
uint8_t BoardDiscreteLevel(uint32_t line);
void BoardSetDiscreteInput(uint32_t line, uint8_t level);
uint8_t BoardFanDuty(uint32_t fan);

// The managed host's power, its power supply, LEDs, the NIC and the interrupt lines.
extern const PowerDeviceIOAPI G_sBoardPowerIOAPI;
extern const PSUDeviceIOAPI G_sBoardPSUIOAPI;
extern const LEDDeviceIOAPI G_sBoardLEDIOAPI;
extern const LANDeviceIOAPI G_sBoardLANIOAPI;
extern const IRQDriverAPI G_sBoardIRQDriverAPI;
inline constexpr uint32_t kBoardIRQLines = 4;
uint8_t BoardHostPowerState();
// The host's operating system: a soft shutdown it was asked for switches it off a short while later (false
// when the host is off); an NMI is taken and counted while it runs (false when it is off).
bool BoardHostRequestSoftShutdown();
// Power on and power cycle as a platform that switches the host itself does them, asked by chassis callback.
void BoardHostPowerOn();
void BoardHostPowerCycle();
bool BoardHostTakeNMI();
uint32_t BoardHostNMICount();

// The KCS host interfaces: hardware channel 0 the SMM interface ("kcs-smm"), 1 the host's ("kcs-host").
inline constexpr uint8_t kBoardKCSChannelSMM = 0;
inline constexpr uint8_t kBoardKCSChannelHost = 1;
inline constexpr size_t kBoardKCSChannels = 2;
uint8_t BoardKCSSMSAttention(uint8_t channel);

// The Management Engine behind the node manager pass-through: registers its hook (a row of the host's
// post-initialization table); 0.
uint8_t BoardManagementEngineInit();
