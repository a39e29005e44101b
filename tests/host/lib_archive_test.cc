#include "platform/archive/lib_archive.h"
