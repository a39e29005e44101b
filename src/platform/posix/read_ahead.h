// The walk's side of the read-ahead engine (engine/read_ahead.h): the
// number of threads, the plan of the run, and what directory search and
// the changes tell the engine. With one thread none of it does anything.
#ifndef LUPOR_PLATFORM_POSIX_READ_AHEAD_H
#define LUPOR_PLATFORM_POSIX_READ_AHEAD_H

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/posix/host_directory.h"
#include "platform/posix/engine/read_ahead.h"

// Takes the number of threads from LUPOR_THREADS (null: the default);
// false with a message when it is no number from 1 to kMostThreads.
bool SetUpThreads(const char* text, std::string& error);
constexpr unsigned kMostThreads = 64;

// Whether the plan of a search whose masks leave most names out waits for
// the walk's own tables to come slowly (a cold cache) before workers
// start; the walk then tells how long each took to read (NoteOwnTable).
bool ReadAheadWaits();
void NoteOwnTable(int64_t nanoseconds);

// A find first on `directory`: begins reading ahead below it unless the
// engine reads there already.
void BeginReadAhead(HostDirectory& directory);
// The search of `directory` ended: a tree begun there ends too.
void EndReadAhead(HostDirectory& directory);
// The facts of the entry at `index` of `directory` when the engine has
// them for a completion with `needs`; false: the caller completes it.
bool ReadAheadFacts(const HostDirectory& directory, uint32_t index, uint8_t needs, ahead::Facts& facts);
// Whether workers run.
bool ReadAheadRunning();
// Whether a plan waits to start its workers: at the first host directory
// searched (BeginReadAhead), or when tables come slowly (ReadAheadWaits).
bool ReadAheadPlanned();
// Gives `child` what the engine read ahead of the subdirectory at `index`
// of `parent`: its descriptor (the engine's table holds it), identity,
// table and entries with their DOS names; false when the engine has
// none, and the walk reads it itself.
bool TakeReadAhead(const HostDirectory& parent, uint32_t index, HostDirectory& child);
// Hands what the walk is done with to the workers to destroy.
void DiscardReadAhead(std::shared_ptr<void> remains);
// The walk is short of descriptors: the engine gives back what it holds
// for itself.
void RelieveReadAhead();
// The walk changed a host file (attributes, stamp, contents).
void NoteHostChange(const struct stat& info);
void NoteHostChange(int descriptor);
// Stops the workers; before the process ends.
void StopReadAhead();

#endif
