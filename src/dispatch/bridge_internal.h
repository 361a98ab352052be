// The bridge's pieces as its own files share them: the Send Message road, the audit trail, the text traces of
// executed requests and the slow-response rule. Text traces and audit records show a secret-carrying
// message's data as asterisks, by the one rule of core/secrets.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/log_texts.h"
#include "core/utils.h"
#include "ipmistack/command.h"
#include "ipmistack/os.h"
#include "ipmistack/records.h"
#include "platform/platform_services.h"

inline constexpr uint8_t kSendMessageCmd = 0x34;

// LUNs of the bridge's routing.
inline constexpr uint8_t kLunBmc = 0;
inline constexpr uint8_t kLunSms = 2;

// "RespSem": the controller's own response handlers run one at a time under it.
LxSemaphore& ResponseSemaphore();

// Send Message (App 34h): the checks, then the bridged send with or without tracking.
void BridgeSendMessage(IPMIMsg* req);
// The completion code a Send Message requester gets for the result of the bridged send.
uint8_t SendMessageResultCode(uint32_t sendResult);

// The audit trail of configuration requests.
bool IsAuditedRequest(const IPMIMsg& msg);
// The record of msg from the given requester texts.
SWE251Record BuildSWE251Record(const IPMIMsg& msg, const char* name, const char* address);
void SendSWE251(const IPMIMsg& msg);

// Text traces: the header of a request or response trace of local execution, and the data bytes of a
// message, "%02X " each; a request's lines break before every eighth byte.
inline constexpr size_t kTraceTextBytes = 2048;
std::string RequestTraceText(const IPMIMsg& req);
std::string ResponseTraceText(const IPMIMsg& req, const IPMIMsg& resp);
std::string ExternalResponseTraceText(const IPMIMsg& resp);
// A request the controller sends on its own account to handle, with its tracking sequence already set.
std::string ExternalRequestTraceText(uint8_t handle, const IPMIMsg& req);

// What a response that took elapsedMs milliseconds is reported with.
enum class SlowResponse : uint8_t { kNone, kWarn, kWarnAndEvent };
inline constexpr int64_t kSlowResponseWarnMs = 1000;
inline constexpr int64_t kSlowResponseEventMs = 10000;
constexpr SlowResponse ClassifyResponseTime(int64_t elapsedMs) {
  if (elapsedMs > kSlowResponseEventMs) return SlowResponse::kWarnAndEvent;
  if (elapsedMs > kSlowResponseWarnMs) return SlowResponse::kWarn;
  return SlowResponse::kNone;
}
