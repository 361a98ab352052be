// Which IPMI messages carry a secret (a password, a channel key, a session integrity key) in their data.
// Every trace of a message, binary or text, blanks the data of such a message.
#pragma once

#include "ipmistack/records.h"

// True for requests and responses of the commands whose data holds a secret, and for the answer of the
// group-extension command that returns keys.
bool IpmiMsgCarriesSecret(const IPMIMsg& msg);
// The copy of a message that a trace may keep: the data of a secret-carrying message is zeroed.
IPMIMsg IpmiMsgForTrace(const IPMIMsg& msg);
