// The central directory of an archive that minizip reads over a descriptor (UnzOpenDescriptor),
// read whole and checked before any entry is inflated. The installer's zip reader and the unzip
// library both open archives through it, so both refuse the same archives:
// - a directory that cannot be read through for exactly the count its end record gives (a count
//   larger than its records, a damaged record, one whose name, extra field or comment runs past
//   the end of the file): minizip alone would end the walk quietly there;
// - deflated entries that declare more than deflate can make of their data (about 1032 bytes for
//   each stored byte);
// - entries whose data overlap (one stretch of data declared again and again, inflated once for
//   each), or lie beyond any file.
// A count of 65,535 is a count, not minizip's mark for one that overflowed.
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <string>
#include <vector>

struct ZIP_DIRECTORY_ENTRY {
    std::string strName;        // as stored (bytes), up to its first zero
    unz_file_info64 info{};     // sizes from the zip64 extra field where it gives them
    unz64_file_pos pos{};       // for unzGoToFilePos64
    uint64_t nLocalOffset = 0;  // the local header, when bLocalOffset
    bool bLocalOffset = false;
    uint64_t nDataStart = 0;  // where the entry's data begin in the file, when bDataStart
    bool bDataStart = false;
};

// Reads the directory of hZip (opened over fd) into entries. False when the archive is refused,
// with the reason in strWhy (UTF-8, for a log record); entries is then empty.
bool ReadZipDirectory(unzFile hZip, int fd, std::vector<ZIP_DIRECTORY_ENTRY>& entries, std::string& strWhy);
