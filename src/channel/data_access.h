// Channel data access: a command handler asks for state that belongs to a channel or a service by a channel
// ID, a request code and two parameter blocks. The channel's own row is asked first, then the handlers that
// services registered for the code's class, most recent first; the first that does not decline decides.
#pragma once

#include <cstdint>

// Results.
inline constexpr uint32_t kDataAccessHandled = 0;
inline constexpr uint32_t kDataAccessNotHandled = 7;  // try the next handler; also the result when none answers
inline constexpr uint32_t kDataAccessBusy = 8;

// Codes: class in bits 15:8 (1-6), request in bits 7:0. Codes from 700h up are refused.
using ChannelDataAccessCode = uint16_t;
inline constexpr ChannelDataAccessCode kDataAccessCodeLimit = 0x700;
inline constexpr uint8_t kDataAccessClassCount = 7;

inline constexpr ChannelDataAccessCode kDaChannelAuthCapabilities = 0x101;
inline constexpr ChannelDataAccessCode kDaCloseSession = 0x102;
inline constexpr ChannelDataAccessCode kDaSessionInfo = 0x103;
inline constexpr ChannelDataAccessCode kDaAuthCodeV15 = 0x104;
inline constexpr ChannelDataAccessCode kDaSetChannelAccess = 0x105;
inline constexpr ChannelDataAccessCode kDaGetChannelAccess = 0x106;
inline constexpr ChannelDataAccessCode kDaActiveSessionCount = 0x107;
inline constexpr ChannelDataAccessCode kDaCipherSuiteRecords = 0x108;
inline constexpr ChannelDataAccessCode kDaSetChannelSecurityKeys = 0x109;
inline constexpr ChannelDataAccessCode kDaActivatePayload = 0x10A;
inline constexpr ChannelDataAccessCode kDaDeactivatePayload = 0x10B;
inline constexpr ChannelDataAccessCode kDaSuspendResumePayloadEncryption = 0x10C;
inline constexpr ChannelDataAccessCode kDaPayloadActivationStatus = 0x10D;
inline constexpr ChannelDataAccessCode kDaPayloadInstanceInfo = 0x10E;
inline constexpr ChannelDataAccessCode kDaSetUserPayloadAccess = 0x10F;
inline constexpr ChannelDataAccessCode kDaGetUserPayloadAccess = 0x110;
inline constexpr ChannelDataAccessCode kDaChannelPayloadSupport = 0x111;
inline constexpr ChannelDataAccessCode kDaChannelPayloadVersion = 0x112;
inline constexpr ChannelDataAccessCode kDaChannelOemPayloadInfo = 0x113;
inline constexpr ChannelDataAccessCode kDaAuthCodeV20 = 0x114;
inline constexpr ChannelDataAccessCode kDaSetUserAccess = 0x201;
inline constexpr ChannelDataAccessCode kDaGetUserAccess = 0x202;
inline constexpr ChannelDataAccessCode kDaSetUserName = 0x203;
inline constexpr ChannelDataAccessCode kDaGetUserName = 0x204;
inline constexpr ChannelDataAccessCode kDaSetUserPassword = 0x205;
inline constexpr ChannelDataAccessCode kDaSetLanConfigParam = 0x301;
inline constexpr ChannelDataAccessCode kDaGetLanConfigParam = 0x302;
inline constexpr ChannelDataAccessCode kDaSuspendArps = 0x303;
inline constexpr ChannelDataAccessCode kDaIpStatistics = 0x304;
inline constexpr ChannelDataAccessCode kDaSendRawDatagram = 0x305;
inline constexpr ChannelDataAccessCode kDaSetSerialConfigParam = 0x401;
inline constexpr ChannelDataAccessCode kDaGetSerialConfigParam = 0x402;
inline constexpr ChannelDataAccessCode kDaSetSerialMux = 0x403;
inline constexpr ChannelDataAccessCode kDaTerminalRequest = 0x40D;
inline constexpr ChannelDataAccessCode kDaTerminalRequest2 = 0x40E;
inline constexpr ChannelDataAccessCode kDaSetSerialRoutingMux = 0x40F;
inline constexpr ChannelDataAccessCode kDaSetSessionLessPrivilege = 0x501;
inline constexpr ChannelDataAccessCode kDaGetSessionLessPrivilege = 0x502;
inline constexpr ChannelDataAccessCode kDaNetFnSupport = 0x601;
inline constexpr ChannelDataAccessCode kDaCommandSupport = 0x602;
inline constexpr ChannelDataAccessCode kDaSubFunctionSupport = 0x603;

// A registered handler; the first argument is a channel ID, or the requester's handle when asked through
// ChannelHandleDataAccess.
using ChannelDataAccessHandler = uint32_t (*)(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);

// Owned by the registering module for the life of the process.
struct ChannelDataAccessNode {
  ChannelDataAccessHandler handler;
  ChannelDataAccessNode* next;
};

// Registered at start, before any request is served. classCode is any code of the class.
void RegisterChannelDataAccessHandler(uint16_t classCode, ChannelDataAccessNode* node);
// wait non-zero: wait up to 100 ticks for the channel's lock, else not at all.
uint32_t ChannelDataAccess(uint8_t channelId, uint16_t code, void* in, void* out, uint32_t wait);
// As ChannelDataAccess for the channel of handle (for set user access: the channel named by the first input
// byte); chain handlers receive the handle itself.
uint32_t ChannelHandleDataAccess(uint8_t handle, uint16_t code, void* in, void* out, uint32_t wait);
