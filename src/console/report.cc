// Placeholder until the report lands.
#include "console/report.h"
#include "console/console.h"
#include "run/run_settings.h"
void AddToTotals(int64_t) {}
void WriteUnitSuffix(int64_t) {}
void WriteReport() { WriteByte('\r'); WriteNumber(Settings.FoundCount); WriteLineEnd(); }
