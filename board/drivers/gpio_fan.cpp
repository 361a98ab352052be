// Discrete lines and fan controllers of the board, kept in memory: an output holds the level last
// written, an input the level the board's tests or services set; a fan holds its duty cycle.
#include <array>
#include <atomic>

#include "drivers/drivers.h"

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;
constexpr uint8_t kMaxDuty = 100;

std::array<std::atomic<uint8_t>, kBoardDiscreteLines> g_lines{};
std::array<std::atomic<uint8_t>, kBoardFans> g_fanDuty{};

uint32_t LineInit(uint16_t, uint16_t, uint32_t line) { return line < kBoardDiscreteLines ? kOk : kFailed; }

uint32_t LineWrite(uint16_t, uint16_t, uint32_t line, uint32_t, uint32_t, uint8_t* value) {
  if (line >= kBoardDiscreteLines || value == nullptr) return kFailed;
  g_lines[line].store(*value != 0 ? 1 : 0);
  return kOk;
}

uint32_t LineRead(uint16_t, uint16_t, uint32_t line, uint32_t, uint32_t, uint8_t* value) {
  if (line >= kBoardDiscreteLines || value == nullptr) return kFailed;
  *value = g_lines[line].load();
  return kOk;
}

uint32_t FanInit(uint16_t, uint16_t, uint32_t fan) { return fan < kBoardFans ? kOk : kFailed; }

uint32_t FanRead(uint16_t, uint16_t, uint32_t fan, uint32_t, uint32_t, uint8_t* value) {
  if (fan >= kBoardFans || value == nullptr) return kFailed;
  *value = g_fanDuty[fan].load();
  return kOk;
}

// The value byte is the duty cycle in percent.
uint32_t FanWrite(uint16_t, uint16_t, uint32_t fan, uint32_t, uint32_t, uint8_t* value) {
  if (fan >= kBoardFans || value == nullptr || *value > kMaxDuty) return kFailed;
  g_fanDuty[fan].store(*value);
  return kOk;
}

}  // namespace

const DiscreteDeviceIOAPI G_sBoardGPIOIOAPI = {LineInit, LineWrite, 0, LineRead};
const FanDeviceIOAPI G_sBoardFanIOAPI = {FanInit, FanRead, FanWrite};

uint8_t BoardDiscreteLevel(uint32_t line) { return line < kBoardDiscreteLines ? g_lines[line].load() : 0; }
void BoardSetDiscreteInput(uint32_t line, uint8_t level) {
  if (line < kBoardDiscreteLines) g_lines[line].store(level != 0 ? 1 : 0);
}
uint8_t BoardFanDuty(uint32_t fan) { return fan < kBoardFans ? g_fanDuty[fan].load() : 0; }
