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
  // What is wrong with one item of LUPOR_DRIVES. %s: the item as given,
  // %c: its drive letter, %u and %llu: numbers.
  const char* DriveNotLetterPath;      // %s
  const char* DriveLetterRange;        // %s
  const char* DriveNoRoot;             // %s %c
  const char* DriveRootNotAbsolute;    // %s %c
  const char* DriveGivenTwice;         // %c
  const char* DriveImageUnreadable;    // %s %c
  const char* DriveItem;               // %s %c, before what the image says
  const char* DriveRootNotDirectory;   // %s %c
  const char* DriveRootMissing;        // %s %c
  const char* DriveRootUnreadable;     // %s %c
  const char* DrivesNone;
  const char* PartitionNumberRange;    // %u: the highest number
  const char* NoFatImage;              // before the reason below
  const char* ImageFirstSectorsUnreadable;
  const char* ImageNoFatVolume;
  const char* ImageNoSuchPartition;
  const char* ImagePartitionExtended;
  const char* ImageTableDamaged;
  const char* ImagePartitionNotFat;
  const char* ImageImplausibleValues;
  const char* ImageCutShortTables;
  const char* ImageCutShort;           // %llu of %llu bytes of the volume
  // A directory the walk could not open for want of descriptors: %s its
  // path, %s the system's reason.
  const char* DirectoryUnreadable;
  // Why a CD image or a cue sheet of LUPOR_DRIVES is refused.
  const char* NoCdImage;               // before the reason below
  const char* CdDescriptorsUnreadable;
  const char* CdNoIsoVolume;
  const char* CdImplausibleValues;
  const char* CdCutShortDescriptors;
  const char* CueNoDataTrack;
  const char* CueImageUnreadable;      // %s: the image the sheet names
  // A container the walk enters that cannot be read whole: %s its path.
  const char* ContainerUnreadable;
  // A member of a container whose content cannot be read whole (encrypted,
  // a method not read, damaged): %s its path.
  const char* MemberUnreadable;
};

extern const HostTextTable HostTexts;

#endif
