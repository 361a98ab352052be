// The PEF commands of NetFn Sensor/Event (10h-17h) and what they offer the rest of PEF: the bodies of the
// configuration parameters, the last processed record IDs for the event receiver, the entity of a sensor for
// Platform Event Traps and the acknowledgement of a trap.
#pragma once

#include <cstdint>
#include <span>

#include "ipmistack/records.h"

inline constexpr const char* kPEFCmdsLogSource = "../../src/cdf/ipef/PEFCmds.c";
inline constexpr uint8_t kPEFParameterRevision = 0x11;
inline constexpr uint8_t kPETAcknowledgeBytes = 12;

uint8_t CmdPEFCGetCapabilities(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCArmPostponeTimer(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCSetConfigurationParameters(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCGetConfigurationParameters(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCSetLastProcessedEventID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCGetLastProcessedEventID(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPEFCAlertImmediate(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);
uint8_t CmdPETCAcknowledge(IPMIMsg* request, uint8_t* respLen, uint8_t* respData);

// Bodies, called with "PEF" held. request is the whole request, the parameter selector first.
uint8_t PEFCGetCapabilitiesImp(uint8_t* respLen, uint8_t* respData);
uint8_t PEFCSetConfigurationParametersImp(uint8_t channelId, std::span<const uint8_t> request, uint8_t* respLen);
uint8_t PEFCGetConfigurationParametersImp(std::span<const uint8_t> request, uint8_t* respLen, uint8_t* respData);
uint8_t PEFCGetLastProcessedEventIDImp(uint8_t* respLen, uint8_t* respData);
uint8_t PETCAcknowledgeImp(std::span<const uint8_t> request);

// Parameter 0: 0 (set complete) or 1 (set in progress), RAM only. Cleared at start and on power off.
uint8_t PEFGetSetInProgress();
void PEFResetSetInProgress();

// Entity ID and instance of sensor from the first full, compact or event-only SDR that carries it, else the
// defaults; kPETEntityFailed for a null pointer or an unreadable SDR.
inline constexpr uint32_t kPETEntityOk = 0;
inline constexpr uint32_t kPETEntityFailed = 1;
uint32_t PETGetEntityInfo(uint8_t sensorNumber, uint8_t defaultEntity, uint8_t defaultInstance, uint8_t* entity,
                          uint8_t* instance);
