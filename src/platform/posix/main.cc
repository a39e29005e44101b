// Lupor on a POSIX host: the finder over DOS drives made of host
// directories. This file starts the platform and hands over to the core.
//
// The host platform, src/platform/posix/, from the top down; a file calls
// only files below it (tools/circles.py checks that no two call round):
//
//   main.cc            this start: drive table, words, console, threads,
//                      the clean-up hooks, break keys
//   mounts.cc          LUPOR_DRIVES into the drive table (a host directory,
//                      a CD image or a FAT image for each letter), the roots
//                      held open, the current drive and directory placed
// The services of dos_services.h, each handing a call to the volume of
// its path:
//   process.cc         parameter words, the break signals, exit, memory
//   drives.cc          current drive and directories, allocation
//                      information, where a host path lies on the drives
//   find.cc            find first / next / close and completion: the one
//                      table of searches
//   files.cc           open, create, read, write, seek, close: the one table
//                      of handles, and the devices CON and NUL
//   attributes.cc      attributes by path
// The one choice of volume for a path:
//   path_volume.cc     the drive's volume, or that of containers for a path
//                      through one while they are entered
// Volumes, one per kind of drive, each a table of operations (volume.h):
//   host_volume.cc     a host directory: its table
//     host_files.cc    its files
//     host_find.cc     its directory search
//   image_drives.cc    a FAT disk image, through src/platform/fat
//   cd_drives.cc       a CD-ROM image (ISO 9660, or the .bin of a .cue),
//                      read only, through src/platform/iso
//   container_volume.cc  paths below a container met as a host file (an
//                      archive through src/platform/archive, a FAT or CD
//                      image through src/platform/fat or iso), when entered
// The host volume's rooms:
//   completion.cc      completing an entry, the entry completed last, and
//                      the one check of a file opened by name
//   directories.cc     host directories as DOS name tables, cache, path lookup
//   host_attributes.cc attributes in user.DOSATTRIB and the mode bits
//   read_ahead.cc      LUPOR_THREADS and the plan for the read-ahead engine
// The terminal:
//   keyboard.cc        the pager's keys from /dev/tty, held keys on a console
//   console.cc         standard output as UTF-8 (screen or plain text), the
//                      cursor row and screen size, standard input
//   clock.cc           the system date and time
// Paths and names:
//   dos_paths.cc       DOS paths taken apart, 8.3 cutting, the 11-byte mask
//   short_names.cc     the 8.3 view of host names (~N names), pure
//   stored_directories.h  the directory tables of an image's stored entries,
//                      cached by DOS path: the image and CD drives'
// Leaves:
//   drive_table.cc     letter to root, volume, current directory; calls nothing
//   signals.cc         the break flag, waits a break ends, clean-up hooks
//   code_page.cc       code page 437 and UTF-8
//   stamps.cc          DOS stamps of host times
//   image_writes.cc    a change of an entry written into a FAT image file in
//                      place, under its lock: image drives' and containers'
//   engine/            the read-ahead engine: worker threads that read tables,
//                      complete entries and search files ahead of the walk
//   hostfs/            listing a directory, reading an extended attribute,
//                      the check of a file opened to be read: the walk's and
//                      the engine's, on any thread; whole reads and writes
//                      at an offset
// Beside it, src/platform/fat/ reads FAT volumes and partition tables of
// disk images (fat_volume.cc, partitions.cc), and src/platform/iso/ ISO 9660
// CD images; neither knows the host.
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
#include "platform/posix/mounts.h"
#include "platform/posix/files.h"
#include "platform/posix/keyboard.h"
#include "platform/posix/process.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/signals.h"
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

// What the process undoes as it ends, in this order: the workers stop
// before the files they may read are closed, the stamps set on files are
// stored, the screen row is ended and written out, and the terminal gets
// back the mode it had. A break first lets go of a blocked output and
// notes the echo of the break key.
void EndConsoleRowFlushed() {
  EndConsoleRow();
  FlushConsole();
}

// Standard output could not be written whole: said on standard error, and
// the run ends as one whose batch file could not be written.
constexpr uint8_t kExitOutputFailed = 255;

uint8_t ExitCodeAfterOutput(uint8_t code) {
  if (!ConsoleOutputFailed()) return code;
  fprintf(stderr, "%s: %s\n", HostTexts.ProgramName, HostTexts.OutputWriteError);
  return kExitOutputFailed;
}

void RegisterCleanUp() {
  AddExitHook(StopReadAhead);
  AddExitHook(CloseAllFiles);
  AddExitHook(EndConsoleRowFlushed);
  AddExitHook(RestoreKeyboard);
  AddBreakHook(StopWaitingForOutput);
  AddBreakHook(NoteBreakEchoed);
  AddSignalHook(RestoreKeyboardFromSignal);
  SetExitCodeHook(ExitCodeAfterOutput);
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
  RegisterCleanUp();
  InstallBreakHandling();
  ResetRunSettings();
  RunProgram();
}
