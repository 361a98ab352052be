// The three roles of the process behind the one entry function: the firmware's start-up, the supervisor that
// keeps the firmware and the system-call agent running, and the agent itself.
#pragma once

#include <cstdint>
#include <ctime>

// Which body argv[0] selects.
enum class ProcessRole { kFirmware, kSupervisor, kSystemCallAgent };
ProcessRole RoleOfProgram(const char* argv0);

// The block _lx_set_run_time_memory_size made (base 0 when none), so start-up can tell what fits in it.
struct RunTimeMemory {
  uintptr_t base;
  uint32_t bytes;
};
RunTimeMemory RunTimeMemoryBlock();

// Time from start to end as whole seconds and the nanoseconds left over.
struct ElapsedTime {
  long seconds;
  long nanoseconds;
};
ElapsedTime ElapsedBetween(const timespec& start, const timespec& end);

// Puts the calling thread under the time-sharing policy at priority 0; a failure ends the process with 1.
int SchedParamInitial();

// Supervisor. The firmware makes the ready file at the end of its start; the supervisor waits for it.
inline constexpr const char* kReadyFile = "/tmp/rovedu_ready";
inline constexpr const char* kFirmwareCounterFile = "/tmp/rovedu.cnt";
inline constexpr const char* kAgentCounterFile = "/tmp/CallAgent_cnt";
inline constexpr int kServiceCountUnknown = -1;

struct SupervisorThresholds {
  int firmware;
  int agent;
};
SupervisorThresholds ThresholdsFromArgs(int argc, const char** argv);
// True when a count says too few are running; an unknown count (-1) never does.
bool BelowThreshold(int count, int threshold);
// Adds one to the decimal number kept in the file (created when missing); the new number, or -1.
long IncrementCounterFile(const char* path);
// Threads whose command line's first argument contains needle; -1 when /proc cannot be read.
int ServiceCnt(const char* needle);

void ipmi_monitor_main(int argc, const char** argv) __attribute__((noreturn));
void IPMIMonitorLoop(int argc, const char** argv) __attribute__((noreturn));
void ResetToDefaultScript(int signal);

// System-call agent.
void ipmiSystemCallAgent(int argc, const char** argv) __attribute__((noreturn));
// The agent's framework function: runs the command line through the shell and gives its exit status.
uint32_t SystemCallImp(uint32_t* resultType, uint32_t ignored, const char* command, int* status);
