// Lupor on a POSIX host: the finder over DOS drives made of host
// directories. This file starts the platform and hands over to the core.
//
// The host platform, src/platform/posix/:
//   main.cc         this start: drive table, words, console, break keys
//   drives.cc       LUPOR_DRIVES, current drive and directories, allocation
//   directories.cc  host directories as DOS name tables, cache, path lookup
//   short_names.cc  the 8.3 view of host names (~N names)
//   code_page.cc    code page 437 and UTF-8
//   find.cc         find first / next / close, completing an entry
//   attributes.cc   attributes in user.DOSATTRIB and the mode bits
//   stamps.cc       DOS stamps of host times
//   files.cc        open, create, read, write, seek, close, CON and NUL
//   console.cc      standard output as UTF-8 (screen or plain text), the
//                   cursor row and screen size, standard input
//   keyboard.cc     the pager's keys from /dev/tty, held keys on a console
//   clock.cc        the system date and time
//   process.cc      parameter words, break (Ctrl-C), exit, memory
//   read_ahead.cc   LUPOR_THREADS and the plan for the read-ahead engine
//   engine/         the read-ahead engine: worker threads that read tables,
//                   complete entries and search files ahead of the walk
//   hostfs/         listing a directory, reading an extended attribute:
//                   the walk's and the engine's, on any thread
// The core above it (src/run, src/search, src/criteria, src/console,
// src/settings, src/lang) is the same on every machine; it sees only
// dos_services.h.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <string>

#include "lang/host_texts.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console.h"
#include "platform/posix/drives.h"
#include "platform/posix/process.h"
#include "platform/posix/read_ahead.h"
#include "run/run_program.h"
#include "settings/run_settings.h"

namespace {

// Every level of a deep walk holds its directory open; let the process hold
// as many as it may.
void RaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const char* name = HostTexts.ProgramName;
  if (!SetUpDrives(getenv("LUPOR_DRIVES"), error)) {
    fprintf(stderr, "%s: %s%s\n", name, HostTexts.DrivesMalformed, VisibleText(error).c_str());
    return kExitBadParameter;
  }
  for (const std::string& warning : DriveTableWarnings())
    fprintf(stderr, "%s: LUPOR_DRIVES: %s\n", name, VisibleText(warning).c_str());
  ConsoleMode mode;
  if (!ParseConsoleMode(getenv("LUPOR_OUTPUT"), mode, error)) {
    fprintf(stderr, "%s: %s%s\n", name, HostTexts.OutputMalformed, error.c_str());
    return kExitBadParameter;
  }
  if (!SetUpThreads(getenv("LUPOR_THREADS"), error)) {
    fprintf(stderr, "%s: ", name);
    fprintf(stderr, HostTexts.ThreadsRange, kMostThreads);
    fprintf(stderr, "\n");
    return kExitBadParameter;
  }
  RaiseDescriptorLimit();
  SetCommandWords(argc, argv);
  SetUpConsole(mode);
  InstallBreakHandling();
  ResetRunSettings();
  RunProgram();
}
