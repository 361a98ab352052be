// The first mux positions, once the serial channel and SOL have registered with the mux service: the serial
// channel's configured positions first, then SOL's port. A file of its own, so that whoever uses the mux
// service does not take in the SOL side with it.
#include "ipmistack/serial.h"
#include "serial/serial_mux.h"
#include "serial/serial_mux_glue.h"
#include "sol/sol.h"

uint32_t MuxPositionInit() {
  SerInitMux();
  SOLInitMux();
  return kMuxOk;
}
