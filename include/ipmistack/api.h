// Linkage of the names a host calls or supplies: C linkage, and visible outside the library.
#pragma once

#define IPMI_API extern "C" __attribute__((visibility("default")))
