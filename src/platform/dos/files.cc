// Files and attributes: functions 43h, 3Dh, 3Ch, 3Fh, 40h, 42h, 57h, 3Eh
// and the device query 4400h.
#include "platform/dos/console.h"
#include "platform/dos/interrupts.h"
#include "platform/dos_services.h"

namespace {

// The largest block one read or write call moves.
constexpr uint32_t kTransferLimit = 0xFE00;

}  // namespace

bool DosGetAttributes(ByteSpan path, uint8_t& attributes) {
  DosPath p;
  if (!ToDosPath(path, p)) return false;
  Registers r{kFunctionGetAttributes, 0, 0, Offset(p.Bytes), 0, 0};
  if (!CallDos(r)) return false;
  attributes = uint8_t(r.Cx);
  return true;
}

bool DosSetAttributes(ByteSpan path, uint8_t attributes) {
  DosPath p;
  if (!ToDosPath(path, p)) return false;
  Registers r{kFunctionSetAttributes, 0, attributes, Offset(p.Bytes), 0, 0};
  return CallDos(r);
}

FileHandle DosOpen(ByteSpan path, uint8_t mode) {
  DosPath p;
  if (!ToDosPath(path, p)) return -1;
  // MS-DOS refuses to open a directory or the volume label; DOSBox opens
  // them on a diskette image, so they are refused here first.
  Registers query{kFunctionGetAttributes, 0, 0, Offset(p.Bytes), 0, 0};
  if (CallDos(query) && (query.Cx & (kAttrDirectory | kAttrVolumeLabel))) return -1;
  Registers r{uint16_t(kFunctionOpen | mode), 0, 0, Offset(p.Bytes), 0, 0};
  if (!CallDos(r)) return -1;
  return r.Ax;
}

FileHandle DosCreate(ByteSpan path) {
  DosPath p;
  if (!ToDosPath(path, p)) return -1;
  Registers r{kFunctionCreate, 0, 0, Offset(p.Bytes), 0, 0};
  if (!CallDos(r)) return -1;
  return r.Ax;
}

int32_t DosRead(FileHandle file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t part = count - done > kTransferLimit ? kTransferLimit : count - done;
    Registers r{kFunctionRead, uint16_t(file), uint16_t(part), Offset(buffer + done), 0, 0};
    if (!CallDos(r)) return done ? int32_t(done) : -1;
    done += r.Ax;
    if (r.Ax < part) break;
  }
  return int32_t(done);
}

int32_t DosWriteFile(FileHandle file, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t part = count - done > kTransferLimit ? kTransferLimit : count - done;
    Registers r{kFunctionWrite, uint16_t(file), uint16_t(part), Offset(buffer + done), 0, 0};
    if (!CallDos(r)) return done ? int32_t(done) : -1;
    done += r.Ax;
    if (r.Ax < part) break;  // the disk is full
  }
  return int32_t(done);
}

int32_t DosWrite(FileHandle file, const uint8_t* buffer, uint32_t count) {
  if (file == kStandardOutput) {
    DosWriteOutput(ByteSpan{buffer, count});
    return int32_t(count);
  }
  return DosWriteFile(file, buffer, count);
}

int64_t DosSeek(FileHandle file, int64_t offset, uint8_t origin) {
  // DOS takes the offset in CX:DX: unsigned from the start, signed from the
  // current position or the end.
  if (origin == kSeekFromStart ? (offset < 0 || offset > 0xFFFFFFFFll)
                               : (offset < -0x80000000ll || offset > 0x7FFFFFFFll))
    return -1;
  uint32_t distance = uint32_t(offset);
  Registers r{uint16_t(kFunctionSeek | origin), uint16_t(file), uint16_t(distance >> 16), uint16_t(distance), 0, 0};
  if (!CallDos(r)) return -1;
  return int64_t(uint32_t(r.Dx) << 16 | r.Ax);
}

bool DosTruncate(FileHandle file) {
  uint8_t nothing = 0;
  Registers r{kFunctionWrite, uint16_t(file), 0, Offset(&nothing), 0, 0};
  return CallDos(r);
}

bool DosSetFileStamp(FileHandle file, PackedStamp stamp) {
  Registers r{kFunctionSetFileStamp, uint16_t(file), uint16_t(stamp), uint16_t(stamp >> 16), 0, 0};
  return CallDos(r);
}

void DosClose(FileHandle file) {
  Registers r{kFunctionClose, uint16_t(file), 0, 0, 0, 0};
  CallDos(r);
}

uint16_t DosDeviceInformation(FileHandle file) {
  Registers r{kFunctionDeviceInformation, uint16_t(file), 0, 0, 0, 0};
  if (!CallDos(r)) return 0;
  return r.Dx;
}

bool DosIsDevice(FileHandle file) { return DosDeviceInformation(file) & kDeviceBit; }
