// minizip's unzip side over a descriptor the caller opened (through the platform layer), so the
// zip library never opens a path itself. Shared by the unzip library and the installer's reader.
#pragma once

#include <minizip/unzip.h>

// The archive open on fd (read from any position; fd's own offset is not used nor moved). fd
// stays the caller's: unzClose leaves it open, and it must outlive the handle. nullptr when
// minizip cannot read the archive's end records.
unzFile UnzOpenDescriptor(int fd);
