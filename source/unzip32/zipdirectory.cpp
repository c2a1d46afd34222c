// Reading and checking an archive's central directory, for every reader of packages.
#include "unzip32/zipdirectory.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Deflate makes at most about 1032 bytes of each byte it stores (a run of one byte).
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
constexpr uLong NAME_BUFFER = 65536;

uint64_t U16(const unsigned char* p) { return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8; }
uint64_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }
uint64_t U64(const unsigned char* p) { return U32(p) | U32(p + 4) << 32; }

// The zip64 sizes and offset: not every minizip build applies them.
void ApplyZip64Extra(const unsigned char* pExtra, size_t nLength, ZIP_DIRECTORY_ENTRY& entry)
{
    for (size_t at = 0; at + 4 <= nLength;) {
        const uint64_t nId = U16(pExtra + at);
        const size_t nSize = static_cast<size_t>(U16(pExtra + at + 2));
        const size_t nData = at + 4;
        if (nData + nSize > nLength)
            break;
        if (nId == 0x0001) {
            // Only the fields whose 32-bit value is all ones are present, in this order.
            size_t p = nData;
            if (entry.info.uncompressed_size == 0xFFFFFFFFu && p + 8 <= nData + nSize) {
                entry.info.uncompressed_size = U64(pExtra + p);
                p += 8;
            }
            if (entry.info.compressed_size == 0xFFFFFFFFu && p + 8 <= nData + nSize) {
                entry.info.compressed_size = U64(pExtra + p);
                p += 8;
            }
            // A local header offset follows only when its own field is all ones.
            if (p + 8 <= nData + nSize) {
                entry.nLocalOffset = U64(pExtra + p);
                entry.bLocalOffset = true;
            }
        }
        at = nData + nSize;
    }
}

// Exactly the count the end record gives: minizip alone takes 0xFFFF for a count that overflowed
// and reads on past the directory's end, and ends its own walk quietly at a damaged record.
// A record whose name, extra field or comment runs past the end of the file is damaged too.
bool ReadRecords(unzFile hZip, std::vector<ZIP_DIRECTORY_ENTRY>& entries)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(hZip, &global) != UNZ_OK)
        return false;
    std::unique_ptr<char[]> name(new char[NAME_BUFFER]);
    std::unique_ptr<unsigned char[]> extra(new unsigned char[NAME_BUFFER]);
    // The comment is read only so that a record whose fields run past the end of the file is
    // refused like one whose name or extra field does.
    std::unique_ptr<char[]> comment(new char[NAME_BUFFER]);
    entries.reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 0x10000)));
    for (ZPOS64_T n = 0; n < global.number_entry; ++n) {
        if ((n == 0 ? unzGoToFirstFile(hZip) : unzGoToNextFile(hZip)) != UNZ_OK)
            return false;
        ZIP_DIRECTORY_ENTRY entry;
        if (unzGetCurrentFileInfo64(hZip, &entry.info, name.get(), NAME_BUFFER - 1, extra.get(), NAME_BUFFER - 1,
                                    comment.get(), NAME_BUFFER - 1) != UNZ_OK ||
            unzGetFilePos64(hZip, &entry.pos) != UNZ_OK)
            return false;
        name[std::min<uLong>(entry.info.size_filename, NAME_BUFFER - 1)] = 0;
        entry.strName = name.get();
        ApplyZip64Extra(extra.get(), std::min<uLong>(entry.info.size_file_extra, NAME_BUFFER - 1), entry);
        entries.push_back(std::move(entry));
    }
    return true;
}

// The local header offsets that minizip keeps to itself are read from each directory record,
// and each entry's data start from its local header, so the entries' data can be checked
// against one another.
void LocateData(unzFile hZip, int fd, std::vector<ZIP_DIRECTORY_ENTRY>& entries)
{
    for (ZIP_DIRECTORY_ENTRY& entry : entries) {
        unsigned char record[46];
        // A prefixed archive (data in front of the zip) does not match here and is left to minizip.
        if (!entry.bLocalOffset &&
            pread(fd, record, sizeof(record), static_cast<off_t>(entry.pos.pos_in_zip_directory)) ==
                static_cast<ssize_t>(sizeof(record)) &&
            std::memcmp(record, "PK\x01\x02", 4) == 0 && U32(record + 42) != 0xFFFFFFFFu) {
            entry.nLocalOffset = U32(record + 42);
            entry.bLocalOffset = true;
        }
        if (entry.bLocalOffset) {
            unsigned char header[30];
            if (pread(fd, header, sizeof(header), static_cast<off_t>(entry.nLocalOffset)) ==
                    static_cast<ssize_t>(sizeof(header)) &&
                std::memcmp(header, "PK\x03\x04", 4) == 0) {
                entry.nDataStart = entry.nLocalOffset + sizeof(header) + U16(header + 26) + U16(header + 28);
                entry.bDataStart = true;
            }
            continue;
        }
        // minizip checks the local header and tells where the data start.
        if (unzGoToFilePos64(hZip, &entry.pos) == UNZ_OK && unzOpenCurrentFile(hZip) == UNZ_OK) {
            entry.nDataStart = unzGetCurrentFileZStreamPos64(hZip);
            entry.bDataStart = true;
            unzCloseCurrentFile(hZip);
        }
    }
}

bool HasPlausibleSizes(const std::vector<ZIP_DIRECTORY_ENTRY>& entries, std::string& strWhy)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(entries.size());
    for (const ZIP_DIRECTORY_ENTRY& entry : entries) {
        const uint64_t nCompressed = entry.info.compressed_size;
        if (entry.info.compression_method == Z_DEFLATED &&
            (entry.info.uncompressed_size + MAX_DEFLATE_RATIO - 1) / MAX_DEFLATE_RATIO > nCompressed) {
            strWhy = "entry \"" + entry.strName + "\" declares more than its data can hold";
            return false;
        }
        if (!entry.bDataStart || nCompressed == 0)
            continue;
        if (entry.nDataStart + nCompressed < entry.nDataStart) {
            strWhy = "entry \"" + entry.strName + "\" lies beyond any file";
            return false;
        }
        ranges.emplace_back(entry.nDataStart, entry.nDataStart + nCompressed);
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            strWhy = "entries whose data overlap";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReadZipDirectory(unzFile hZip, int fd, std::vector<ZIP_DIRECTORY_ENTRY>& entries, std::string& strWhy)
{
    entries.clear();
    strWhy.clear();
    if (!ReadRecords(hZip, entries))
        strWhy = "its directory cannot be read";
    else {
        LocateData(hZip, fd, entries);
        if (HasPlausibleSizes(entries, strWhy))
            return true;
    }
    entries.clear();
    return false;
}
