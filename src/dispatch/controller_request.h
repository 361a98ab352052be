// Requests the controller itself originates (event messages, sensor set-up of other controllers): sent with
// tracking, so that their responses reach the response tables and their time-outs the time-out tables.
#pragma once

#include <cstdint>

#include "ipmistack/records.h"

// Tracks and sends req on the channel of handle; req's sequence becomes the tracking sequence (LUN 0), which
// is also stored in *seqOut when seqOut is not null. 1 with nothing sent when no tracking record is free;
// otherwise the channel send's result.
uint32_t SendIPMIRequestToChannel(uint8_t handle, IPMIMsg* req, uint8_t* seqOut);
