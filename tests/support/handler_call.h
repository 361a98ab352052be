// Calling a command handler directly, as the dispatcher does, and what it answered: the completion code and
// the response data it wrote.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ipmistack/command.h"
#include "ipmistack/records.h"

struct HandlerAnswer {
  uint8_t code;
  std::vector<uint8_t> data;
};

// The request carries data in place of its own; the answer holds as many bytes as the handler said it wrote.
HandlerAnswer CallHandler(CmdHandler handler, IPMIMsg request, std::span<const uint8_t> data);
