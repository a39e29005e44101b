// Content search: whether a file holds one of Settings.Patterns.
#ifndef LUPOR_SEARCH_CONTENT_SEARCH_H
#define LUPOR_SEARCH_CONTENT_SEARCH_H

#include "platform/text.h"

// Reads the file once, front to back. `folded`: each file byte passes
// through FoldChar before it is compared (the patterns were folded before
// the walk). A file that cannot be opened or read holds nothing.
bool FileContainsText(ByteSpan path, bool folded);

#endif
