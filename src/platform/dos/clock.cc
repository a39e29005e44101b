// Date and time: functions 2Ah and 2Ch.
#include "platform/dos/interrupts.h"
#include "platform/dos_services.h"

// The casts keep the low byte, so a DX of 0x0C19 gives month 12, day 25.
DosDate DosGetDate() {
  Registers r{kFunctionGetDate, 0, 0, 0, 0, 0};
  CallDos(r);
  return DosDate{r.Cx, uint8_t(r.Dx >> 8), uint8_t(r.Dx), uint8_t(r.Ax)};
}

// Each register packs two fields, high byte first: CX 0x1730 is 23:48.
DosTime DosGetTime() {
  Registers r{kFunctionGetTime, 0, 0, 0, 0, 0};
  CallDos(r);
  return DosTime{uint8_t(r.Cx >> 8), uint8_t(r.Cx), uint8_t(r.Dx >> 8), uint8_t(r.Dx)};
}
