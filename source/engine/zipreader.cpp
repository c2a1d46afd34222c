// The zip reader of the package installer, over minizip's unzip side.
#include "engine/zipreader.h"

#include <minizip/unzip.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/rootfolder.h"

namespace {

constexpr unsigned ZIP_BUFFER_SIZE = 256 * 1024;

unzFile Handle(void* p) { return static_cast<unzFile>(p); }

bool IsAllZero(const char* pData, int n)
{
    for (int i = 0; i < n; ++i) {
        if (pData[i])
            return false;
    }
    return true;
}

bool WriteAll(int fd, const char* pData, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, pData, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        pData += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

CZipReader::~CZipReader() { Close(); }

BOOL CZipReader::Open(const CString& strPath)
{
    Close();
    const std::string path = strPath.ToUtf8();
    unzFile zf = unzOpen64(path.c_str());
    if (!zf) {
        m_bOpen = IsEmptyArchive(path);
        return m_bOpen;
    }
    m_hZip = zf;
    m_bOpen = TRUE;

    // Walk the central directory once: a directory that cannot be read through counts as an
    // archive that cannot be opened, and later entries are reached without a walk.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zf, &global) != UNZ_OK) {
        Close();
        return FALSE;
    }
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        Close();
        return FALSE;
    }
    int err = unzGoToFirstFile(zf);
    std::unique_ptr<char[]> name(new char[65536]);
    std::unique_ptr<char[]> extra(new char[65536]);
    while (err == UNZ_OK) {
        unz_file_info64 fi{};
        char* szName = name.get();
        if (unzGetCurrentFileInfo64(zf, &fi, szName, 65535, extra.get(), 65535, nullptr, 0) != UNZ_OK)
            break;
        szName[std::min<size_t>(fi.size_filename, 65535)] = 0;
        unz64_file_pos pos{};
        ENTRY entry;
        entry.info.strName = CString::FromUtf8(szName);
        entry.info.strName.Replace(u'\\', u'/');
        entry.info.dwAttributes = static_cast<DWORD>(fi.external_fa & 0xFF);
        entry.info.nCompressedSize = fi.compressed_size;
        entry.info.nUncompressedSize = fi.uncompressed_size;
        entry.nMethod = fi.compression_method;
        entry.nFlags = fi.flag;
        entry.nCrc = static_cast<uint32_t>(fi.crc);
        // The zip64 sizes and offset are read here: not every minizip build applies them.
        if (unzGetFilePos64(zf, &pos) != UNZ_OK)
            break;
        ApplyZip64Extra(reinterpret_cast<const unsigned char*>(extra.get()),
                        std::min<size_t>(fi.size_file_extra, 65535), entry);
        entry.nDirectoryPos = pos.pos_in_zip_directory;
        entry.nFileNumber = pos.num_of_file;
        m_entries.push_back(entry);
        err = unzGoToNextFile(zf);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE || m_entries.size() != global.number_entry) {
        Close();
        return FALSE;
    }
    FindLocalHeaders();
    return TRUE;
}

void CZipReader::FindLocalHeaders()
{
    // The directory is read once more, in one piece, for the local header offsets that minizip
    // keeps to itself: each entry's data is then read without a seek through minizip.
    if (m_entries.empty())
        return;
    struct stat st;
    const ULONGLONG nStart = m_entries.front().nDirectoryPos;
    if (fstat(m_fd, &st) != 0 || static_cast<ULONGLONG>(st.st_size) <= nStart)
        return;
    std::string dir(static_cast<size_t>(static_cast<ULONGLONG>(st.st_size) - nStart), '\0');
    if (pread(m_fd, dir.data(), dir.size(), static_cast<off_t>(nStart)) != static_cast<ssize_t>(dir.size()))
        return;
    const auto byte = [&](size_t at) { return static_cast<ULONGLONG>(static_cast<unsigned char>(dir[at])); };
    for (ENTRY& entry : m_entries) {
        if (entry.bLocalOffset)
            continue;
        const size_t at = static_cast<size_t>(entry.nDirectoryPos - nStart);
        // A prefixed archive (data in front of the zip) is left to minizip.
        if (at + 46 > dir.size() || dir.compare(at, 4, "PK\x01\x02") != 0)
            continue;
        const ULONGLONG nOffset = byte(at + 42) | byte(at + 43) << 8 | byte(at + 44) << 16 | byte(at + 45) << 24;
        if (nOffset == 0xFFFFFFFFu)
            continue;
        entry.nLocalOffset = nOffset;
        entry.bLocalOffset = true;
    }
}

void CZipReader::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_hZip)
        unzClose(Handle(m_hZip));
    m_hZip = nullptr;
    m_bOpen = FALSE;
    m_entries.clear();
}

BOOL CZipReader::IsEmptyArchive(const std::string& strPath)
{
    // The end record (22 bytes and its comment) must end the file and count no entries.
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return FALSE;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 22 || bytes.size() > 22 + 0xFFFF)
        return FALSE;
    const auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
            static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    return bytes.compare(0, 4, "PK\x05\x06") == 0 && u16(8) == 0 && u16(10) == 0 && 22 + u16(20) == bytes.size();
}

BOOL CZipReader::GetItem(int nIndex, ZIP_ENTRY_INFO& info) const
{
    if (nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    info = m_entries[static_cast<size_t>(nIndex)].info;
    return TRUE;
}

BOOL CZipReader::CreateParentFolders(const CString& strTarget)
{
    for (int p = strTarget.Find(u'/', 1); p > 0; p = strTarget.Find(u'/', p + 1)) {
        const CString strFolder = strTarget.Left(p);
        if (GetFileAttributes(strFolder) == INVALID_FILE_ATTRIBUTES && !CreateDirectory(strFolder, nullptr))
            return FALSE;
    }
    return TRUE;
}

int CZipReader::Extract(int nIndex, const CString& strTarget)
{
    if (!m_bOpen || nIndex < 0 || nIndex >= GetCount())
        return ZR_ARGS;
    CreateParentFolders(strTarget);
    CFile file;
    if (!file.Open(strTarget, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite))
        return ZR_NOFILE;
    int result = ReadEntry(nIndex, [&file](const char* pData, int n) {
        try {
            file.Write(pData, static_cast<UINT>(n));
            return true;
        } catch (CFileException* e) {
            e->Delete();
            return false;
        }
    });
    try {
        file.Close();
    } catch (CFileException* e) {
        e->Delete();
        if (result == ZR_OK)
            result = ZR_WRITE;
    }
    return result;
}

int CZipReader::ExtractToFile(int nIndex, int fd)
{
    if (!m_bOpen || nIndex < 0 || nIndex >= GetCount() || fd < 0)
        return ZR_ARGS;
    off_t nPos = 0;
    bool bHole = false;
    int result = ReadEntry(nIndex, [&](const char* pData, int n) {
        nPos += n;
        if (IsAllZero(pData, n) && lseek(fd, nPos, SEEK_SET) == nPos) {
            bHole = true;
            return true;
        }
        bHole = false;
        return WriteAll(fd, pData, static_cast<size_t>(n));
    });
    // A hole at the end still counts towards the size.
    if (result == ZR_OK && bHole && ftruncate(fd, nPos) != 0)
        result = ZR_WRITE;
    return result;
}

int CZipReader::ExtractToRoot(int nIndex, CRootFolder& root, const CString& strRelative)
{
    const int fd = root.CreateFile(strRelative);
    if (fd < 0)
        return ZR_NOFILE;
    int nError = ExtractToFile(nIndex, fd);
    if (close(fd) != 0 && nError == ZR_OK)
        nError = ZR_WRITE;
    if (nError != ZR_OK)
        root.DeleteFile(strRelative);
    return nError;
}

int CZipReader::ExtractToString(int nIndex, std::string& strData, size_t nMax)
{
    strData.clear();
    if (!m_bOpen || nIndex < 0 || nIndex >= GetCount())
        return ZR_ARGS;
    if (m_entries[static_cast<size_t>(nIndex)].info.nUncompressedSize > nMax)
        return ZR_CORRUPT;
    const int nError = ReadEntry(nIndex, [&strData](const char* pData, int n) {
        strData.append(pData, static_cast<size_t>(n));
        return true;
    });
    if (nError != ZR_OK)
        strData.clear();
    return nError;
}

int CZipReader::Test(int nIndex)
{
    if (!m_bOpen || nIndex < 0 || nIndex >= GetCount())
        return ZR_ARGS;
    return ReadEntry(nIndex, [](const char*, int) { return true; });
}

BOOL CZipReader::GoTo(int nIndex)
{
    if (!m_hZip || nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    unz64_file_pos pos{};
    pos.pos_in_zip_directory = m_entries[static_cast<size_t>(nIndex)].nDirectoryPos;
    pos.num_of_file = m_entries[static_cast<size_t>(nIndex)].nFileNumber;
    return unzGoToFilePos64(Handle(m_hZip), &pos) == UNZ_OK;
}

void CZipReader::ApplyZip64Extra(const unsigned char* pExtra, size_t nLength, ENTRY& entry)
{
    const auto u16 = [&](size_t at) {
        return static_cast<unsigned>(pExtra[at]) | static_cast<unsigned>(pExtra[at + 1]) << 8;
    };
    const auto u64 = [&](size_t at) {
        ULONGLONG v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | pExtra[at + static_cast<size_t>(i)];
        return v;
    };
    for (size_t at = 0; at + 4 <= nLength;) {
        const unsigned nId = u16(at);
        const size_t nSize = u16(at + 2);
        const size_t nData = at + 4;
        if (nData + nSize > nLength)
            break;
        if (nId == 0x0001) {
            // Only the fields whose 32-bit value is all ones are present, in this order.
            size_t p = nData;
            if (entry.info.nUncompressedSize == 0xFFFFFFFFu && p + 8 <= nData + nSize) {
                entry.info.nUncompressedSize = u64(p);
                p += 8;
            }
            if (entry.info.nCompressedSize == 0xFFFFFFFFu && p + 8 <= nData + nSize) {
                entry.info.nCompressedSize = u64(p);
                p += 8;
            }
            // A local header offset follows only when its own field is all ones.
            if (p + 8 <= nData + nSize) {
                entry.nLocalOffset = u64(p);
                entry.bLocalOffset = true;
            }
        }
        at = nData + nSize;
    }
}

int CZipReader::ReadEntry(int nIndex, const std::function<bool(const char*, int)>& sink)
{
    const ENTRY& entry = m_entries[static_cast<size_t>(nIndex)];
    // Encrypted entries are not read.
    if ((entry.nFlags & 1) || (entry.nMethod != 0 && entry.nMethod != Z_DEFLATED))
        return ZR_CORRUPT;
    ULONGLONG nAt = 0;
    if (entry.bLocalOffset) {
        unsigned char header[30];
        if (pread(m_fd, header, sizeof(header), static_cast<off_t>(entry.nLocalOffset)) !=
                static_cast<ssize_t>(sizeof(header)) ||
            std::memcmp(header, "PK\x03\x04", 4) != 0)
            return ZR_CORRUPT;
        const ULONGLONG nNameLength = header[26] | static_cast<unsigned>(header[27]) << 8;
        const ULONGLONG nExtraLength = header[28] | static_cast<unsigned>(header[29]) << 8;
        nAt = entry.nLocalOffset + sizeof(header) + nNameLength + nExtraLength;
    } else {
        // minizip checks the local header and tells where the data start.
        unzFile zf = Handle(m_hZip);
        if (!GoTo(nIndex) || unzOpenCurrentFile(zf) != UNZ_OK)
            return ZR_CORRUPT;
        nAt = unzGetCurrentFileZStreamPos64(zf);
        unzCloseCurrentFile(zf);
    }
    ULONGLONG nLeft = entry.info.nCompressedSize;

    std::unique_ptr<char[]> in(new char[ZIP_BUFFER_SIZE]);
    std::unique_ptr<char[]> out(new char[ZIP_BUFFER_SIZE]);
    z_stream zs{};
    const bool bDeflated = entry.nMethod == Z_DEFLATED;
    if (bDeflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return ZR_CORRUPT;
    uLong crc = crc32(0, Z_NULL, 0);
    ULONGLONG nTotal = 0;
    int result = ZR_OK;
    bool bEnd = false;
    while (result == ZR_OK && !bEnd) {
        const size_t nWant = static_cast<size_t>(std::min<ULONGLONG>(nLeft, ZIP_BUFFER_SIZE));
        ssize_t nRead = 0;
        if (nWant > 0) {
            nRead = pread(m_fd, in.get(), nWant, static_cast<off_t>(nAt));
            if (nRead <= 0) {
                result = ZR_CORRUPT;
                break;
            }
            nAt += static_cast<ULONGLONG>(nRead);
            nLeft -= static_cast<ULONGLONG>(nRead);
        }
        if (!bDeflated) {
            if (nRead == 0)
                break;
            // Never more than the entry declares: a lying entry must not fill the card.
            if (nTotal + static_cast<ULONGLONG>(nRead) > entry.info.nUncompressedSize) {
                result = ZR_CORRUPT;
                break;
            }
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(in.get()), static_cast<size_t>(nRead));
            nTotal += static_cast<ULONGLONG>(nRead);
            if (!sink(in.get(), static_cast<int>(nRead)))
                result = ZR_WRITE;
            continue;
        }
        zs.next_in = reinterpret_cast<Bytef*>(in.get());
        zs.avail_in = static_cast<uInt>(nRead);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.get());
            zs.avail_out = ZIP_BUFFER_SIZE;
            const int z = inflate(&zs, Z_NO_FLUSH);
            if (z != Z_OK && z != Z_STREAM_END && !(z == Z_BUF_ERROR && nRead > 0)) {
                result = ZR_CORRUPT;
                break;
            }
            const size_t nOut = ZIP_BUFFER_SIZE - zs.avail_out;
            if (nOut > 0 && nTotal + nOut > entry.info.nUncompressedSize) {
                result = ZR_CORRUPT;
                break;
            }
            if (nOut > 0) {
                crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.get()), nOut);
                nTotal += nOut;
                if (!sink(out.get(), static_cast<int>(nOut))) {
                    result = ZR_WRITE;
                    break;
                }
            }
            if (z == Z_STREAM_END) {
                bEnd = true;
                break;
            }
            if (nRead == 0 && nOut == 0) {
                // No input left and no progress: the data ends too early.
                result = ZR_CORRUPT;
                break;
            }
        } while (zs.avail_in > 0 || zs.avail_out == 0);
    }
    if (bDeflated)
        inflateEnd(&zs);
    if (result == ZR_OK && (nTotal != entry.info.nUncompressedSize || static_cast<uint32_t>(crc) != entry.nCrc))
        result = ZR_CORRUPT;
    return result;
}
