// Placeholder until the duplicate index lands.
#include "search/duplicates.h"
void StartDuplicateList() {}
DupRecord* LookUpName(WalkFrame&) { return nullptr; }
