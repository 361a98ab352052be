// The RTOS log unit: the thread list file, one line per started or returning thread, and the three stream
// handles of the firmware's console output.
#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "ipmistack/os.h"

FILE* hCM_Error = nullptr;
FILE* hCM_Warning = nullptr;
FILE* hCM_LogFile = nullptr;

namespace {

// A firmware that cannot keep its thread list cannot be supervised: it stops here.
[[noreturn]] void FailOn(const char* path) {
  std::perror(path);
  std::exit(1);
}

}  // namespace

void InitLogFile(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) FailOn(path);
  std::fclose(file);
}

void SaveLogFile(const char* path, const char* format, ...) {
  char line[kLxLogLineBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // A thread terminated in the middle of the append would leave the file open and its buffer behind.
  int cancelState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) FailOn(path);
  std::fputs(line, file);
  std::fclose(file);
  pthread_setcancelstate(cancelState, nullptr);
}

void RTOS_LogInit(void) {
  InitLogFile(kLxThreadListFile);
  hCM_Error = stdout;
  hCM_Warning = stdout;
  hCM_LogFile = stdout;
}
