// The host edition's own texts: how the executable names itself and what it
// says on standard error about its settings and its output, in the
// edition's language. UTF-8, for the host's standard error; linked into the
// host executables only, with the edition table of the same language.
#ifndef LUPOR_LANG_HOST_TEXTS_H
#define LUPOR_LANG_HOST_TEXTS_H

struct HostTextTable {
  const char* ProgramName;       // lupor / lupor-en, before every message
  const char* OutputWriteError;  // standard output could not be written
  const char* DrivesMalformed;   // before what is wrong with LUPOR_DRIVES
  const char* OutputMalformed;   // before the value of LUPOR_OUTPUT
  const char* OutputValues;      // behind it: the values it may have
  const char* ThreadsRange;      // LUPOR_THREADS out of range; %u: the most
};

extern const HostTextTable HostTexts;

#endif
