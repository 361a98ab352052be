// The SOL tests' world: the LAN world of the session tests with one RMCP+ session whose datagrams reach a
// console socket, a UART-SOL driver of the test's own that stands for the host's serial port, and the SOL
// module started as the host starts it, with its event task.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ipmistack/channel.h"
#include "session/session_table.h"
#include "unit/session/lan_world.h"

inline constexpr uint8_t kHolderSlot = 1;
inline constexpr uint8_t kOtherSlot = 2;
inline constexpr uint8_t kSolHardwarePort = 1;
inline constexpr ChannelHandle kHolder = kChannelMain << 4 | kHolderSlot;
inline constexpr ChannelHandle kOther = kChannelMain << 4 | kOtherSlot;
inline constexpr ChannelHandle kKcsRequester = 0x0F << 4;

// What the host's end of the SOL UART saw and what it has to offer.
struct HostPort {
  std::mutex lock;
  std::vector<uint8_t> received;  // characters the driver wrote to the host
  uint32_t writes = 0;            // MsgSend calls
  bool holdTransmit = false;      // a write stays in progress until Finish()
  uint32_t cleans = 0;
  uint32_t lastRts = 0xFF;
  uint32_t lastBreak = 0xFF;
  uint32_t enables = 0;
  uint32_t disables = 0;
  uint16_t pending = 0;  // characters in the outbound area not yet taken
};
HostPort& Host();

// Starts everything once; every test starts with SOL idle, default settings and fresh sessions.
void StartSolWorld();
void ResetSolWorld();
SessionTable& MainTable();

// The host writes characters: they land in the outbound area and the driver reports them.
void HostTypes(const std::vector<uint8_t>& characters);
// Ends the write in progress (holdTransmit) as the driver does when the last byte has gone.
void FinishHostWrite();

// A SOL packet from the console of a session, through the payload manager.
void ConsoleSends(ChannelHandle session, const std::vector<uint8_t>& packet);
// The next SOL payload that reached the console, without the RMCP and RMCP+ headers.
std::optional<std::vector<uint8_t>> ConsoleReceives(std::chrono::milliseconds limit = std::chrono::milliseconds(500));
// Throws away what the console has been sent so far.
void DrainConsole();
// While set, every datagram to the holder's session is refused by the session layer.
void SessionSendsFail(bool fail);
// Payloads the session layer has tried to send to the holder's session, refused ones included.
uint32_t SendAttempts();

// The payload commands as the session service hands them on.
uint8_t Activate(ChannelHandle session, uint8_t privilege, uint8_t aux = 0);
uint8_t Deactivate(ChannelHandle requester, const std::vector<uint8_t>& aux = {0, 0, 0, 0});
uint8_t SuspendResume(ChannelHandle requester, uint8_t operation);
