/*
 * Joins an entry's path: "C:" and "A.TXT" become "C:\A.TXT".
 */
#include "search/entry_ref.h"

bool BuildEntryPath(const EntryRef& entry, FullPathText& path) {
  Assign(path, entry.Directory);
  return AppendByte(path, '\\') && Append(path, *entry.Name);
}
