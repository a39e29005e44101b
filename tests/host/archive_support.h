// Helpers of the archive readers' tests: containers held in memory, their
// trees laid flat, and the tools that make and list containers.
#ifndef LUPOR_TESTS_HOST_ARCHIVE_SUPPORT_H
#define LUPOR_TESTS_HOST_ARCHIVE_SUPPORT_H

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/archive/archive.h"

namespace archivetest {

// A container's bytes; reads outside them fail (and are counted).
struct Bytes {
  std::string Data;
  int OutsideReads = 0;
  int FailAfter = -1;  // reads that succeed before every one fails; -1: none fails

  ArchiveSource Source() { return ArchiveSource{&Bytes::Read, this, Data.size()}; }
  static bool Read(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
    Bytes& b = *static_cast<Bytes*>(context);
    if (b.FailAfter == 0) return false;
    if (b.FailAfter > 0) --b.FailAfter;
    if (offset > b.Data.size() || count > b.Data.size() - offset) {
      ++b.OutsideReads;
      return false;
    }
    memcpy(buffer, b.Data.data() + offset, count);
    return true;
  }
};

// One entry of a tree with its paths: the members' own names joined by
// "/" and the DOS names by "\".
struct Placed {
  std::string Path;
  std::string DosPath;
  const ArchiveEntry* Entry;
};

inline void Collect(const Archive& archive, uint32_t directory, const std::string& path,
                    const std::string& dosPath, std::vector<Placed>& out) {
  for (const ArchiveEntry& entry : archive.Entries(directory)) {
    Placed placed{path + entry.LongName, dosPath + entry.DosName, &entry};
    out.push_back(placed);
    if (entry.Directory != kNoArchiveDirectory)
      Collect(archive, entry.Directory, placed.Path + "/", placed.DosPath + "\\", out);
  }
}

// Every entry of the tree, depth first in listing order.
inline std::vector<Placed> Tree(const Archive& archive) {
  std::vector<Placed> out;
  Collect(archive, 0, "", "", out);
  return out;
}

// The recorded members of the tree, in the container's order.
inline std::vector<Placed> Members(const Archive& archive) {
  std::vector<Placed> out = Tree(archive);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const Placed& p) { return p.Entry->Member == kNoArchiveMember; }),
            out.end());
  std::sort(out.begin(), out.end(),
            [](const Placed& a, const Placed& b) { return a.Entry->Member < b.Entry->Member; });
  return out;
}

// A member's whole content through its stream in blocks of `block` bytes;
// `error` gets the stream's error at the end.
inline std::string Content(Archive& archive, uint32_t member, MemberError& error, size_t block = 4096) {
  std::unique_ptr<ArchiveMemberStream> stream = archive.OpenMember(member);
  std::string out;
  std::vector<uint8_t> buffer(block);
  int64_t got;
  while ((got = stream->Read(buffer.data(), buffer.size())) > 0) out.append(reinterpret_cast<char*>(buffer.data()), size_t(got));
  error = got == 0 ? MemberError::None : stream->Error();
  return out;
}

// The standard output of a shell command, which must succeed.
inline std::string Shell(const std::string& command) {
  std::string full = "LC_ALL=C.UTF-8 TZ=UTC " + command;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return "";
  }
  std::string out;
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed:\n" << out;
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A DOS stamp as "YYYYMMDD.hhmmss".
inline std::string StampText(PackedStamp stamp) {
  char text[32];
  snprintf(text, sizeof text, "%04u%02u%02u.%02u%02u%02u", 1980 + (stamp >> 25), (stamp >> 21) & 15,
           (stamp >> 16) & 31, (stamp >> 11) & 31, (stamp >> 5) & 63, (stamp & 31) * 2);
  return text;
}

}  // namespace archivetest

#endif
