// libFuzzer targets of the archive readers, one source built twice: with
// LUPOR_FUZZ_ZIP every input is read by the ZIP reader (which finds its
// directory from the end, whatever the first bytes are), without it by
// the libarchive reader (7z, LZH, CAB, as the signature shows; the seeds
// hold one of each). The tree is walked and checked (no "." or "..", no
// separator or control character in a DOS name, the directory bit exactly
// on directories), every member is read to its end or failure, the first
// members are read again out of order, and containers stored in it are
// opened over their slices. The read callback traps on any read outside
// the input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/lib_archive.h"
#include "platform/archive/zip_archive.h"
#include "input.h"

namespace {

using fuzz::Input;
using fuzz::ReadInput;

void CheckName(const std::string& name) {
  if (name.empty() || name.size() > 12 || name == "." || name == "..") __builtin_trap();
  for (char c : name)
    if (uint8_t(c) < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') __builtin_trap();
}

ArchiveSource currentSource;

struct File {
  uint32_t Member;
  uint64_t Size;
};

void Walk(const Archive& archive, uint32_t directory, int depth, std::vector<File>& files) {
  if (depth > int(kArchiveMostDepth)) __builtin_trap();
  for (const ArchiveEntry& entry : archive.Entries(directory)) {
    CheckName(entry.DosName);
    if (entry.Attributes & kAttrVolumeLabel) __builtin_trap();
    bool isDirectory = entry.Directory != kNoArchiveDirectory;
    if (isDirectory != ((entry.Attributes & kAttrDirectory) != 0)) __builtin_trap();
    if (isDirectory) {
      if (entry.Directory == 0 || entry.Directory >= archive.DirectoryCount()) __builtin_trap();
      Walk(archive, entry.Directory, depth + 1, files);
    } else {
      files.push_back({entry.Member, entry.Size});
    }
  }
}

void ReadMember(Archive& archive, uint32_t member, uint64_t declared) {
  std::unique_ptr<ArchiveMemberStream> stream = archive.OpenMember(member);
  static uint8_t block[65536];
  uint64_t total = 0;
  int64_t got;
  while ((got = stream->Read(block, sizeof block)) > 0) {
    total += uint64_t(got);
    if (total > declared && archive.Kind() == ArchiveKind::Zip) __builtin_trap();
  }
  if (got == 0 && archive.Kind() == ArchiveKind::Zip && total != declared) __builtin_trap();
}

void Exercise(std::unique_ptr<Archive> archive, int nesting = 0) {
  if (!archive) return;
  std::vector<File> files;
  Walk(*archive, 0, 0, files);
  // A container stored in this one opens over its slice, one level deep.
  for (size_t i = 0; i < files.size() && i < 4 && nesting == 0; ++i) {
    uint64_t offset, bytes;
    if (!archive->StoredRange(files[i].Member, offset, bytes)) continue;
    if (bytes != files[i].Size) __builtin_trap();
    Input* outer = static_cast<Input*>(currentSource.Context);
    if (offset > outer->Size || bytes > outer->Size - offset) __builtin_trap();
    ArchiveSlice slice{currentSource, offset, bytes};
    ArchiveOpenResult result;
    Exercise(OpenArchive(SliceSource(slice), 0x21, result), nesting + 1);
  }
  for (size_t i = 0; i < files.size() && i < 64; ++i) ReadMember(*archive, files[i].Member, files[i].Size);
  if (files.size() > 1) ReadMember(*archive, files[1].Member, files[1].Size);
  if (!files.empty()) ReadMember(*archive, files[0].Member, files[0].Size);
  archive->Find("A\\B.TXT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  ArchiveSource source{ReadInput, &input, size};
  currentSource = source;
  ArchiveOpenResult result;
#if defined(LUPOR_FUZZ_ZIP)
  Exercise(OpenZipArchive(source, 0x21, result));
#else
  Exercise(OpenLibArchive(source, 0x21, result));
#endif
  return 0;
}
