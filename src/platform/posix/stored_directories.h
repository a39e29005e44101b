// The directory tables of a volume over an image that stores its DOS
// entries (a FAT image's 32-byte entries, a CD's directory records): each
// read once and kept by its DOS path below the root, its names indexed
// when one is first looked up, and each directory's place on the image (a
// first cluster, an extent) held by the first path that opened it, so that
// another path to the same place (a loop, two entries of one directory)
// shows an empty directory. The image and CD drives keep one per drive.
#ifndef LUPOR_PLATFORM_POSIX_STORED_DIRECTORIES_H
#define LUPOR_PLATFORM_POSIX_STORED_DIRECTORIES_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/dos_paths.h"

// A directory's table; `Entry` has the stored Name, NameLength and
// Attributes of the readers' entries.
template <typename Entry>
struct StoredDirectory {
  std::vector<Entry> Entries;  // the shown ones, in the order on the image
  std::unordered_map<std::string, uint32_t> ByName;  // folded name to index; labels left out
  bool Indexed = false;

  // The index of a name (folded), labels left out; -1 when missing.
  int32_t Find(const std::string& name) {
    if (!Indexed) {
      for (size_t i = 0; i < Entries.size(); ++i)
        if (!(Entries[i].Attributes & kAttrVolumeLabel))
          ByName.emplace(FoldedName(Entries[i].Name, Entries[i].NameLength), uint32_t(i));
      Indexed = true;
    }
    auto it = ByName.find(name);
    return it == ByName.end() ? -1 : int32_t(it->second);
  }
};

template <typename Entry>
class StoredDirectories {
 public:
  typedef std::shared_ptr<StoredDirectory<Entry>> Ref;

  // The directory at the first `count` names, read and cached on the way;
  // null when a name is missing or is not a directory. `root` is the place
  // of the root's table, `placeOf(entry)` that of a directory entry's;
  // `read(entry, place, empty)` reads a table (`entry` null for the root),
  // none when `empty`.
  template <typename PlaceOf, typename Read>
  Ref Open(const std::vector<std::string>& names, size_t count, uint32_t root, const PlaceOf& placeOf,
           const Read& read) {
    std::string key = NamesKey(names, count);
    auto cached = directories_.find(key);
    if (cached != directories_.end()) return cached->second;
    Ref directory;
    if (count == 0) {
      holders_.emplace(root, key);
      directory = read(nullptr, root, false);
    } else {
      Ref parent = Open(names, count - 1, root, placeOf, read);
      if (!parent) return nullptr;
      int32_t index = parent->Find(names[count - 1]);
      if (index < 0 || !(parent->Entries[size_t(index)].Attributes & kAttrDirectory)) return nullptr;
      // Copied: the parent's table may leave the cache below.
      Entry entry = parent->Entries[size_t(index)];
      uint32_t place = placeOf(entry);
      auto holder = holders_.emplace(place, key).first;
      directory = read(&entry, place, holder->second != key);
    }
    if (directories_.size() >= kMostDirectories || entries_ + directory->Entries.size() > kMostEntries) {
      directories_.clear();
      entries_ = 0;
    }
    directories_.emplace(key, directory);
    entries_ += directory->Entries.size();
    return directory;
  }

 private:
  // Tables kept, and their entries in all; beyond either the cache starts
  // again (searches and open files keep the tables they hold).
  static constexpr size_t kMostDirectories = 4096;
  static constexpr size_t kMostEntries = size_t(1) << 20;

  std::map<std::string, Ref> directories_;  // by DOS path below the root
  size_t entries_ = 0;                      // of the tables kept
  std::unordered_map<uint32_t, std::string> holders_;  // the path that first opened each place
};

#endif
