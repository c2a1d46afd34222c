// Update packages for tests: real zip files written with minizip's writer.
#include "support/package_builder.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/core/cstring.h"

namespace {
// Declared ahead because Write calls it when an archive holds more than 0xFFFF entries; it is
// defined at the end of the file.
bool AddZip64EndRecord(const std::string& path, uint64_t nEntries, size_t nCommentLength);
}  // namespace

// Each call appends one entry, and Write emits them in this order. Names are kept byte for byte
// and duplicates are not rejected.
CPackageBuilder& CPackageBuilder::AddFile(const std::string& name, const std::string& data, bool store)
{
    m_entries.push_back(PACKAGE_ENTRY{name, data, store});
    return *this;
}

CPackageBuilder& CPackageBuilder::AddFolder(const std::string& name)
{
    std::string folder = name;
    // "Scan" becomes "Scan/", and an empty name becomes "/". The entry is marked stored and has no
    // data, so Write writes it with method 0.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    m_entries.push_back(PACKAGE_ENTRY{folder, std::string(), true});
    return *this;
}

CPackageBuilder& CPackageBuilder::AddTempIni(const std::string& name, const std::string& minVersion,
                                             const std::string& delFolders)
{
    // The text is UTF-16LE with CRLF lines and is added deflated. The keys are written in this
    // order, with the values exactly as given.
    return AddFile(name, SettingsFileText("DEL", {{"MinVerNoNedDeL", minVersion}, {"DelFolder", delFolders}}));
}

CPackageBuilder& CPackageBuilder::SetComment(const std::string& comment)
{
    // An empty comment means no comment at all, because Write then passes nullptr to zipClose.
    m_comment = comment;
    return *this;
}

bool CPackageBuilder::Write(const std::string& path) const
{
    // APPEND_STATUS_CREATE makes a new file or replaces an existing one at path.
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const PACKAGE_ENTRY& entry : m_entries) {
        // Every entry gets the same fixed date and zero attributes apart from external_fa, so the
        // bytes do not depend on when the test runs.
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.tmz_date.tm_hour = 12;
        const bool folder = !entry.strName.empty() && entry.strName.back() == '/';
        info.external_fa = folder ? 0x10 : 0x20;  // MS-DOS folder / archive attribute
        // Folders are always stored whatever bStore says, and a stored entry is given level 0.
        const int method = entry.bStore || folder ? 0 : Z_DEFLATED;
        const int level = method ? Z_DEFAULT_COMPRESSION : 0;
        // The last argument asks minizip for zip64 sizes only when the data reaches 0xFFFFFFFF
        // bytes; smaller entries get plain 32-bit headers.
        if (zipOpenNewFileInZip64(zf, entry.strName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                  entry.strData.size() >= 0xFFFFFFFFull) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!entry.strData.empty() &&
            zipWriteInFileInZip(zf, entry.strData.data(), static_cast<unsigned>(entry.strData.size())) != ZIP_OK)
            ok = false;
        // The entry is closed even when its write failed; the loop then stops at the first
        // failure.
        if (zipCloseFileInZip(zf) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    // zipClose still runs after an entry failed, so the file is finished and the handle released.
    if (zipClose(zf, m_comment.empty() ? nullptr : m_comment.c_str()) != ZIP_OK)
        ok = false;
    // minizip's writer saturates the count at 0xFFFF and writes no zip64 end record for it.
    return ok && (m_entries.size() <= 0xFFFF || AddZip64EndRecord(path, m_entries.size(), m_comment.size()));
}

std::string Utf16Le(const std::string& utf8)
{
    // Units are written low byte first, so "A" becomes the two bytes 0x41 0x00; no byte-order mark
    // is added.
    const std::u16string wide = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t ch : wide) {
        out += static_cast<char>(ch & 0xFF);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

std::string SettingsFileText(const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& entries)
{
    // SettingsFileText("DEL", {{"DelFolder", "x"}}) gives "[DEL]\r\nDelFolder=x\r\n" before the
    // UTF-16LE conversion doubles every character to two bytes.
    std::string text = "[" + section + "]\r\n";
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\r\n";
    return Utf16Le(text);
}

std::string PackagePayload(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    // Seed 0 gives state 1 here, not 0.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // Runs of repeated bytes between random ones: deflate shrinks it, but not to nothing.
        if (i % 8 == 0)
            state = state * 1103515245u + 12345u;
        // In each 8-byte group, bytes 0–3 all take the same byte of state and bytes 4–7 take a
        // letter that changes every 64 bytes. So bytes 0–63 use 'a', bytes 64–127 use 'b', and
        // after 1664 bytes the letters start again at 'a'.
        data[i] = static_cast<char>((i % 8 < 4) ? (state >> 16) & 0xFF : 'a' + (i / 64) % 26);
    }
    return data;
}

namespace {

// Fails only when the file cannot be opened; an empty file yields empty bytes and true.
bool ReadWhole(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    // trunc replaces any old content; the result is the stream's state after the write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A package's bytes with its end record, which a comment of nCommentLength bytes ends the file
// with: where that record is, and the central directory's size and offset it gives.
struct PACKAGE_END {
    std::string bytes;
    // The record is found by position only: file size minus 22 minus the comment length. A wrong
    // nCommentLength therefore fails the signature check below.
    size_t nEnd = 0;
    size_t nDirSize = 0;
    size_t nDirOffset = 0;
};

bool ReadPackageEnd(const std::string& path, size_t nCommentLength, PACKAGE_END& end)
{
    // A reference into end, so the lambda reads the bytes that ReadWhole fills in.
    const std::string& bytes = end.bytes;
    if (!ReadWhole(path, end.bytes) || bytes.size() < 22 + nCommentLength)
        return false;
    end.nEnd = bytes.size() - 22 - nCommentLength;
    // Assembles four little-endian bytes from the highest down: 10 00 00 00 reads as 16.
    const auto le32 = [&](size_t at) {
        size_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    // Offsets 12 and 16 of the end record hold the directory's size and offset.
    end.nDirSize = le32(end.nEnd + 12);
    end.nDirOffset = le32(end.nEnd + 16);
    // The directory must lie wholly before the end record. A 0xFFFFFFFF zip64 marker therefore
    // fails here.
    return bytes.compare(end.nEnd, 4, "PK\x05\x06") == 0 && end.nDirOffset + end.nDirSize <= end.nEnd;
}

}  // namespace

bool TruncatePackage(const std::string& path)
{
    std::string bytes;
    // Files under two bytes are refused; a 100-byte package is cut to 50 bytes.
    if (!ReadWhole(path, bytes) || bytes.size() < 2)
        return false;
    bytes.resize(bytes.size() / 2);
    return WriteWhole(path, bytes);
}

bool CorruptFirstEntryData(const std::string& path)
{
    std::string bytes;
    if (!ReadWhole(path, bytes) || bytes.size() < 30 || bytes.compare(0, 4, "PK\x03\x04") != 0)
        return false;
    auto le16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
            static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    // In the local header, the compressed size is at 18 and the name and extra lengths are at 26
    // and 28. For "Scan/a.txt" with no extra field, the data starts at 30 + 10 = 40.
    const size_t compressed = le32(18);
    const size_t start = 30 + le16(26) + le16(28);
    if (compressed < 4 || start + compressed > bytes.size())
        return false;
    // Four bytes are XORed with 0x5A, starting a quarter into the data. With 100 compressed bytes
    // starting at 40, that is bytes 65 to 68.
    for (size_t i = start + compressed / 4; i < start + compressed / 4 + 4; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return WriteWhole(path, bytes);
}

bool PatchDeclaredSize(const std::string& path, const std::string& name, uint32_t nSize)
{
    std::string bytes;
    if (!ReadWhole(path, bytes))
        return false;
    // Writes nSize little-endian at the given offset.
    const auto put32 = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((nSize >> (8 * i)) & 0xFF);
    };
    int nPatched = 0;
    // Scans every offset for a local header (name at +30, size at +22) or a directory record (name
    // at +46, size at +24) whose name starts with name.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, name.size(), name) == 0) {
            put32(at + 22);
            ++nPatched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0) {
            put32(at + 24);
            ++nPatched;
        }
    }
    // Exactly two matches are required, one local header and one directory record. A name found
    // more often leaves the file unchanged.
    return nPatched == 2 && WriteWhole(path, bytes);
}

bool CountMoreEntries(const std::string& path, int nMore)
{
    PACKAGE_END end;
    // Reads the end record assuming there is no archive comment.
    if (!ReadPackageEnd(path, 0, end))
        return false;
    std::string& bytes = end.bytes;
    // Both counts (this disk's and the whole directory's) must agree for the archive to open.
    for (const size_t at : {end.nEnd + 8, end.nEnd + 10}) {
        // Two entries with nMore 1 make both fields 3; a count past 0xFFFF is refused before
        // anything is written.
        const int nCount = (static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8) + nMore;
        if (nCount > 0xFFFF)
            return false;
        bytes[at] = static_cast<char>(nCount & 0xFF);
        bytes[at + 1] = static_cast<char>(nCount >> 8);
    }
    return WriteWhole(path, bytes);
}

namespace {

// Changes the named entry's directory record in the package's bytes through change(bytes, at).
bool PatchDirectoryRecord(const std::string& path, const std::string& name,
                          const std::function<void(std::string&, size_t)>& change)
{
    std::string bytes;
    if (!ReadWhole(path, bytes))
        return false;
    // Only the first record whose name starts with name is changed. The bound keeps the name
    // comparison inside the bytes.
    for (size_t at = 0; at + 46 + name.size() <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0) {
            change(bytes, at);
            return WriteWhole(path, bytes);
        }
    }
    return false;
}

}  // namespace

bool DamageDirectoryRecord(const std::string& path, const std::string& name)
{
    // Offset 2 lies in the record's four-byte signature, so a reader walking the directory stops
    // at this record.
    return PatchDirectoryRecord(path, name, [](std::string& bytes, size_t at) { bytes[at + 2] = 'X'; });
}

bool SetDirectoryLength(const std::string& path, const std::string& name, DIRECTORY_LENGTH field, uint16_t nLength)
{
    // field is the length's offset inside the record: DL_NAME rewrites bytes 28 and 29, low byte
    // first.
    return PatchDirectoryRecord(path, name, [&](std::string& bytes, size_t at) {
        bytes[at + field] = static_cast<char>(nLength & 0xFF);
        bytes[at + field + 1] = static_cast<char>(nLength >> 8);
    });
}

bool WriteOvercountedPackage(const std::string& path)
{
    return CPackageBuilder().AddFile("Scan/a.txt", "a").AddFile("Scan/b.txt", "b").Write(path) &&
        CountMoreEntries(path, 1);
}

bool WriteBrokenDirectoryPackage(const std::string& path)
{
    return CPackageBuilder()
               .AddFile("Scan/a.txt", "a")
               .AddFile("Scan/b.txt", "b")
               .AddFile("Scan/c.txt", "c")
               .Write(path) &&
        DamageDirectoryRecord(path, "Scan/b.txt");
}

bool WriteFieldPastTheEndPackage(const std::string& path, DIRECTORY_LENGTH field)
{
    // A length of 0xFFF0 asks for 65520 bytes, far more than this one small entry's file holds
    // after the record.
    return CPackageBuilder().AddFile("Scan/a.txt", "a").Write(path) && SetDirectoryLength(path, "Scan/a.txt", field, 0xFFF0);
}

namespace {

// Only the low 16 bits of v are written, low byte first. Put32 and Put64 build on this, low half
// first.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFFu));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// CRC-32 of n zero bytes, by doubling from a small block.
uint32_t ZeroCrc(uint64_t n)
{
    // CRCs of ever-doubling runs of zeros are combined for each set bit of n / 65536. For n =
    // 200000, that is 3 blocks (196608 bytes) plus a rest of 3392 bytes.
    const std::string block(65536, '\0');
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    // zlib's CRC of no bytes, the neutral start for crc32_combine64.
    uLong crc = crc32(0, Z_NULL, 0);
    uLong powCrc = blockCrc;  // CRC of blockLen zeros
    uint64_t powLen = block.size();
    uint64_t whole = n / block.size();
    while (whole) {
        if (whole & 1)
            crc = crc32_combine64(crc, powCrc, static_cast<z_off64_t>(powLen));
        powCrc = crc32_combine64(powCrc, powCrc, static_cast<z_off64_t>(powLen));
        powLen *= 2;
        whole >>= 1;
    }
    const uint64_t rest = n % block.size();
    // The rest is under 65536 bytes, so a prefix of the same block gives its CRC.
    return static_cast<uint32_t>(
        crc32_combine64(crc, crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(rest)),
                        static_cast<z_off64_t>(rest)));
}

}  // namespace

bool WriteSparseZeroPackage(const std::string& path, const std::string& name, uint64_t size)
{
    const uint32_t crc = ZeroCrc(size);
    std::string local;
    // Version 45 marks zip64. The 0xFFFFFFFF sizes send readers to the extra field of 20 bytes:
    // header id 1, a length of 16, then the uncompressed and compressed sizes, which are equal
    // because the entry is stored.
    Put32(local, 0x04034b50);
    Put16(local, 45);
    Put16(local, 0);
    Put16(local, 0);  // stored
    Put16(local, 0);
    Put16(local, 0x21);
    Put32(local, crc);
    Put32(local, 0xFFFFFFFFu);
    Put32(local, 0xFFFFFFFFu);
    Put16(local, static_cast<uint32_t>(name.size()));
    Put16(local, 20);
    local += name;
    Put16(local, 1);
    Put16(local, 16);
    Put64(local, size);
    Put64(local, size);

    std::string central;
    // The directory record repeats the local fields. Its zip64 extra holds only the two sizes,
    // because offset 0 fits the 32-bit field.
    Put32(central, 0x02014b50);
    Put16(central, 45);
    Put16(central, 45);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0x21);
    Put32(central, crc);
    Put32(central, 0xFFFFFFFFu);
    Put32(central, 0xFFFFFFFFu);
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, 0);  // the local header is at offset 0
    central += name;
    Put16(central, 1);
    Put16(central, 16);
    Put64(central, size);
    Put64(central, size);

    // The data would end here. For the name "big.bin", local is 30 + 7 + 20 = 57 bytes, so the
    // directory sits at 57 + size.
    const uint64_t centralOffset = local.size() + size;
    std::string tail = central;
    const uint64_t zip64End = centralOffset + central.size();
    // The zip64 end record's size field, 44, counts its bytes after the first 12. It gives one
    // entry, and the directory's size and offset in 64 bits.
    Put32(tail, 0x06064b50);
    Put64(tail, 44);
    Put16(tail, 45);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, 1);
    Put64(tail, 1);
    Put64(tail, central.size());
    Put64(tail, centralOffset);
    // The locator names disk 0, the zip64 end record's offset and one disk in total.
    Put32(tail, 0x07064b50);
    Put32(tail, 0);
    Put64(tail, zip64End);
    Put32(tail, 1);
    Put32(tail, 0x06054b50);
    Put16(tail, 0);
    Put16(tail, 0);
    Put16(tail, 1);
    Put16(tail, 1);
    Put32(tail, static_cast<uint32_t>(central.size()));
    // The 0xFFFFFFFF offset tells readers to take the directory offset from the zip64 record.
    Put32(tail, 0xFFFFFFFFu);
    Put16(tail, 0);

    // The zeros are a hole: nothing of them is written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(local.data(), static_cast<std::streamsize>(local.size()));
    // Seeking past the end and then writing leaves the zeros as a hole; the file's length becomes
    // centralOffset plus the tail.
    out.seekp(static_cast<std::streamoff>(centralOffset));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return static_cast<bool>(out);
}

bool WriteSharedDataPackage(const std::string& path, const std::string& prefix, const std::string& data, int nEntries)
{
    char szFirst[32];
    std::snprintf(szFirst, sizeof szFirst, "%05d.bin", 0);
    if (nEntries < 1 || !CPackageBuilder().AddFile(prefix + szFirst, data).Write(path))
        return false;
    PACKAGE_END end;
    if (!ReadPackageEnd(path, 0, end))
        return false;
    // One entry means the directory is a single record. Every copy keeps its local header offset,
    // CRC and sizes, and so points at the same data.
    const std::string record = end.bytes.substr(end.nDirOffset, end.nDirSize);
    std::string out = end.bytes.substr(0, end.nDirOffset);
    for (int i = 0; i < nEntries; ++i) {
        std::string copy = record;
        char szNumber[16];
        std::snprintf(szNumber, sizeof szNumber, "%05d", i);
        // The five digits after the prefix start at 46 + prefix.size() within the record.
        copy.replace(46 + prefix.size(), 5, szNumber);
        out += copy;
    }
    // With records of r bytes, nEntries copies make a directory of nEntries × r bytes, placed
    // where the old one was.
    const size_t nNewDirSize = out.size() - end.nDirOffset;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(nEntries));
    Put16(out, static_cast<uint32_t>(nEntries));
    Put32(out, static_cast<uint32_t>(nNewDirSize));
    Put32(out, static_cast<uint32_t>(end.nDirOffset));
    Put16(out, 0);
    return WriteWhole(path, out);
}

namespace {

bool AddZip64EndRecord(const std::string& path, uint64_t nEntries, size_t nCommentLength)
{
    PACKAGE_END end;
    // The end record's place depends on the comment length, so Write passes the comment's size.
    if (!ReadPackageEnd(path, nCommentLength, end))
        return false;
    std::string records;
    Put32(records, 0x06064b50);
    Put64(records, 44);
    Put16(records, 45);
    Put16(records, 45);
    Put32(records, 0);
    Put32(records, 0);
    Put64(records, nEntries);
    Put64(records, nEntries);
    Put64(records, end.nDirSize);
    Put64(records, end.nDirOffset);
    Put32(records, 0x07064b50);
    Put32(records, 0);
    // The records are inserted at nEnd, so after the insertion the zip64 end record starts exactly
    // at nEnd, the offset the locator gives. The classic end record follows unchanged, still
    // holding the saturated count.
    Put64(records, end.nEnd);
    Put32(records, 1);
    end.bytes.insert(end.nEnd, records);
    return WriteWhole(path, end.bytes);
}

}  // namespace
