// Calling a command handler directly.
#include "support/handler_call.h"

#include <algorithm>

HandlerAnswer CallHandler(CmdHandler handler, IPMIMsg request, std::span<const uint8_t> data) {
  constexpr uint8_t kLengthNotWritten = 0xEE;  // shows a handler that never set the length
  request.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), request.CmdData);
  uint8_t response[kIpmiMsgDataBytes] = {};
  uint8_t length = kLengthNotWritten;
  const uint8_t code = handler(&request, &length, response);
  return {code, {response, response + length}};
}
