// The board's UARTs: each hardware port is a pseudo-terminal whose slave end is linked under a name in the
// state folder, where the far side of the line (a terminal, a script, the managed host's console) opens it.
// Under ./run the serial and console ports take the masters the launcher opened outside the board and handed in
// (BOARD_SERIAL_FD, BOARD_CONSOLE_FD); the launcher then links their slaves, and the board links nothing.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint8_t kBoardUARTPorts = 3;
// The board's own ports: the serial channel's line and the managed host's end of the SOL UART.
inline constexpr uint8_t kBoardUARTSerial = 0;
inline constexpr uint8_t kBoardUARTConsole = 1;

// Opens the port's pseudo-terminal and links its slave as `name` in the state folder, or takes the handed-in
// master; true when it is open (also when it already was). Ports not opened this way are opened under
// "uart<port>" at their first init.
bool BoardUARTOpen(uint8_t port, const char* name);
// Opens the board's two ports under "serial" and "console".
void BoardUARTStart();
// The slave's path inside the board ("/dev/pts/N"); empty while the port is not open or its master was handed in.
std::string BoardUARTSlavePath(uint8_t port);
