// Lists a CD image through the ISO 9660 reader the way a walk of the
// drive reads it: every directory once, depth first, one line per entry
// (path, attributes, size, DOS date and time); with -x PATH it writes that
// file's content instead. For bench/iso_image.sh and for trying images by
// hand.
//   iso_list IMAGE            iso_list IMAGE -x DIR\\FILE.TXT
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/iso/iso_volume.h"

namespace {

bool ReadFile(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  int descriptor = *static_cast<int*>(context);
  while (count > 0) {
    ssize_t n = pread(descriptor, buffer, count, off_t(offset));
    if (n <= 0) return false;
    buffer += n;
    offset += uint64_t(n);
    count -= uint32_t(n);
  }
  return true;
}

std::set<uint32_t> entered;

void List(IsoVolume& volume, const IsoEntry& directory, const std::string& path) {
  IsoDirectoryCursor* cursor = new IsoDirectoryCursor;
  IsoOpenDirectory(volume, directory, *cursor);
  IsoEntry e;
  while (IsoNextEntry(volume, *cursor, e)) {
    std::string name(reinterpret_cast<const char*>(e.Name), e.NameLength);
    std::string full = path + "\\" + name;
    printf("%-40s %02X %12llu %02u.%02u.%04u %02u:%02u:%02u\n", full.c_str(), e.Attributes,
           static_cast<unsigned long long>(e.Size), e.Date & 31, (e.Date >> 5) & 15, 1980 + (e.Date >> 9),
           e.Time >> 11, (e.Time >> 5) & 63, (e.Time & 31) * 2);
    if ((e.Attributes & 0x10) && name != "." && name != ".." && entered.insert(e.Extent).second)
      List(volume, e, full);
  }
  delete cursor;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && strcmp(argv[2], "-x") == 0)) {
    fprintf(stderr, "usage: iso_list IMAGE [-x PATH]\n");
    return 2;
  }
  int descriptor = open(argv[1], O_RDONLY);
  struct stat info;
  if (descriptor < 0 || fstat(descriptor, &info) != 0) {
    perror(argv[1]);
    return 1;
  }
  IsoVolume volume;
  IsoOpenResult result = IsoOpenVolume(volume, ReadFile, &descriptor, uint64_t(info.st_size));
  if (result != IsoOpenResult::Ok) {
    fprintf(stderr, "%s: no ISO 9660 volume (%d)\n", argv[1], int(result));
    return 1;
  }
  IsoEntry e;
  if (argc == 4) {
    if (IsoFindPath(volume, reinterpret_cast<const uint8_t*>(argv[3]), uint32_t(strlen(argv[3])), e) !=
        IsoFindResult::Found) {
      fprintf(stderr, "%s: not found\n", argv[3]);
      return 1;
    }
    IsoFileCursor file;
    IsoOpenFile(volume, e, file);
    static uint8_t buffer[1 << 16];
    int32_t n;
    while ((n = IsoReadFile(volume, file, buffer, sizeof buffer)) > 0) fwrite(buffer, 1, size_t(n), stdout);
    return n < 0 ? 1 : 0;
  }
  IsoFindPath(volume, reinterpret_cast<const uint8_t*>(""), 0, e);
  entered.insert(e.Extent);
  List(volume, e, "");
  return 0;
}
