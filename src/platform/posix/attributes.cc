// The services of attributes by path, for every drive: the volume of the
// path (path_volume.h) answers.
#include "platform/posix/attributes.h"

#include "platform/dos_services.h"
#include "platform/posix/path_volume.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

bool DosGetAttributes(ByteSpan path, uint8_t& attributes) {
  CheckBreak();
  const Volume* volume = VolumeOfPath(path);
  return volume && volume->GetAttributes(path, attributes);
}

bool DosSetAttributes(ByteSpan path, uint8_t attributes) {
  CheckBreak();
  const Volume* volume = VolumeOfPath(path);
  return volume && volume->SetAttributes(path, attributes);
}
