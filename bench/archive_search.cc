// A tiny driver of the archive readers for bench/archives.sh: for each
// container named, lists every entry of its tree and searches every
// member's content for a text (streamed in 64 KiB blocks), printing
// "container:member" for each member that holds it, as zipgrep -l would.
//   archive_search TEXT FILE...
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/archive/archive.h"

namespace {

bool ReadFile(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  int fd = *static_cast<int*>(context);
  while (count > 0) {
    ssize_t got = pread(fd, buffer, count, off_t(offset));
    if (got <= 0) return false;
    buffer += got;
    offset += uint64_t(got);
    count -= uint32_t(got);
  }
  return true;
}

// Whether the member's content holds `text`, carrying the block's tail
// into the next so a match across two blocks is found.
bool Holds(Archive& archive, uint32_t member, const std::string& text) {
  std::unique_ptr<ArchiveMemberStream> stream = archive.OpenMember(member);
  std::vector<uint8_t> block(text.size() + 65536);
  size_t kept = 0;
  int64_t got;
  while ((got = stream->Read(block.data() + kept, 65536)) > 0) {
    size_t have = kept + size_t(got);
    if (memmem(block.data(), have, text.data(), text.size())) return true;
    kept = have < text.size() - 1 ? have : text.size() - 1;
    memmove(block.data(), block.data() + have - kept, kept);
  }
  return false;
}

void Walk(Archive& archive, uint32_t directory, const std::string& path, const std::string& text,
          const char* container, size_t& entries) {
  for (const ArchiveEntry& entry : archive.Entries(directory)) {
    ++entries;
    std::string name = path + entry.DosName;
    if (entry.Directory != kNoArchiveDirectory)
      Walk(archive, entry.Directory, name + "\\", text, container, entries);
    else if (Holds(archive, entry.Member, text))
      printf("%s:%s\n", container, name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: archive_search TEXT FILE...\n");
    return 2;
  }
  std::string text = argv[1];
  size_t entries = 0;
  for (int i = 2; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      fprintf(stderr, "%s: cannot open\n", argv[i]);
      continue;
    }
    ArchiveSource source{ReadFile, &fd, uint64_t(st.st_size)};
    ArchiveOpenResult result;
    std::unique_ptr<Archive> archive = OpenArchive(source, 0, result);
    if (archive) Walk(*archive, 0, "", text, argv[i], entries);
    close(fd);
  }
  fprintf(stderr, "%zu entries listed\n", entries);
  return 0;
}
