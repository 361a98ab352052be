// The board's program. One binary serves as the firmware "rovedu", the supervisor "ipmi_monitor" and the
// system-call agent "ipmiSystemCallAgent": the library's entry chooses the role by the program's name.
#include <cstdio>

#include "ipmistack/entry.h"

int main(int argc, char** argv) {
  // Standard output is the board's log file: by lines, so that it interleaves with the system log in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  _lx_initialize_kernel_enter(argc, const_cast<const char**>(argv));
}
