// Stamp and attribute changes made to every entry found.
#ifndef LUPOR_SEARCH_CHANGES_H
#define LUPOR_SEARCH_CHANGES_H

#include "criteria/criteria_settings.h"
#include "search/entry_ref.h"

// Date change, time change and attribute change, in this order, as
// Settings.Changes asks for them. `stamp` is the entry's unpacked stamp; it
// and the entry's stamp and attributes hold afterwards, for each of date,
// time and attributes, the new value where the file system took the change
// and the old one where it refused it.
void ApplyChanges(EntryRef& entry, StampFields& stamp);

#endif
