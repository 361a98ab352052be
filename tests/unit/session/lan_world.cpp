// The LAN world of this test program.
#include "unit/session/lan_world_impl.h"
