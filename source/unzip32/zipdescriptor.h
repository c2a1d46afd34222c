// minizip's unzip side over a descriptor the caller opened (through the platform layer), so the
// zip library never opens a path itself. Shared by the unzip library and the installer's reader.
#pragma once

#include <minizip/unzip.h>
#include <sys/types.h>

// The archive open on fd (read from any position; fd's own offset is not used nor moved). fd
// stays the caller's: unzClose leaves it open, and it must outlive the handle. nullptr when
// minizip cannot read the archive's end records.
unzFile UnzOpenDescriptor(int fd);

// How the file functions read the descriptor: pread's form.
typedef ssize_t (*ZIP_READ_AT)(int fd, void* pBuffer, size_t nBytes, off_t nAt);

// The file functions UnzOpenDescriptor gives minizip: the "file name" their open takes is a
// pointer to the descriptor, and only reading is offered. A read stops short at the end the
// file had when they opened it, and one at or past that end reads nothing from the file. pReadAt, when given, points to how they read (it must outlive their use); else pread.
void GetDescriptorFileFunctions(zlib_filefunc64_def& functions, const ZIP_READ_AT* pReadAt = nullptr);
