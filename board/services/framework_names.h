// Where the configuration framework keeps its rendezvous points: every process of the board meets the others
// through files under one run folder, so names that become file names are checked first.
#pragma once

#include <cstddef>
#include <string>

namespace framework {

inline constexpr const char* kRunDir = "/run/yvo";
inline constexpr const char* kEventDir = "/run/yvo/events";
inline constexpr const char* kFunctionDir = "/run/yvo/functions";
inline constexpr const char* kSemaphoreDir = "/run/yvo/semaphores";
inline constexpr const char* kStorePath = "/flash/data0/config.db";

// Keys and event names travel as data and may hold any printable text up to this length.
inline constexpr size_t kMaxNameBytes = 128;
// Function and semaphore names become file names: at most this long, letters, digits, '_', '-', '.', and
// never starting with a dot.
inline constexpr size_t kMaxFileNameBytes = 64;

bool ValidKey(const char* name);
bool ValidFileName(const char* name);

std::string EventSocketPath(long processId);
std::string FunctionSocketPath(const char* name);
std::string SemaphorePath(const char* name);

// Creates the run folder and its three subfolders when missing; false when that is impossible.
bool EnsureRunDirs();

}  // namespace framework
