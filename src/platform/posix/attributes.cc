// The services of attributes by path, for every drive: the volume of the
// path's drive answers.
#include "platform/posix/attributes.h"

#include "platform/dos_services.h"
#include "platform/posix/container_volume.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

bool DosGetAttributes(ByteSpan path, uint8_t& attributes) {
  CheckBreak();
  const Volume* volume = VolumeOfDrive(DriveOfPath(path));
  if (!volume) return false;
  return volume->GetAttributes(path, attributes) ||
         (EnteringContainers() && kContainerVolume.GetAttributes(path, attributes));
}

bool DosSetAttributes(ByteSpan path, uint8_t attributes) {
  CheckBreak();
  const Volume* volume = VolumeOfDrive(DriveOfPath(path));
  if (!volume) return false;
  return volume->SetAttributes(path, attributes) ||
         (EnteringContainers() && kContainerVolume.SetAttributes(path, attributes));
}
