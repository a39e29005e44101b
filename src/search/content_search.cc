// Placeholder until the content search lands: nothing is found.
#include "search/content_search.h"
bool FileContainsText(ByteSpan, bool) { return false; }
