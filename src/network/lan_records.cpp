// The tables of LAN interface descriptors and run-time NIC records, empty until the LAN configuration starts.
#include "network/lan_records.h"

LANAbsIfDesc* G_psLANAbsIfDescTable = nullptr;
NICInfo* G_asNICInfo = nullptr;
