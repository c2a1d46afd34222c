// The zip reader of the package installer, over minizip's unzip side.
#include "engine/zipreader.h"

#include <minizip/unzip.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/core/file.h"
#include "platform/core/filesystem.h"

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
    int err = unzGoToFirstFile(zf);
    while (err == UNZ_OK) {
        unz_file_info64 fi{};
        char szName[65536];
        if (unzGetCurrentFileInfo64(zf, &fi, szName, sizeof(szName) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        szName[std::min<size_t>(fi.size_filename, sizeof(szName) - 1)] = 0;
        unz64_file_pos pos{};
        if (unzGetFilePos64(zf, &pos) != UNZ_OK)
            break;
        ENTRY entry;
        entry.info.strName = CString::FromUtf8(szName);
        entry.info.strName.Replace(u'\\', u'/');
        entry.info.dwAttributes = static_cast<DWORD>(fi.external_fa & 0xFF);
        entry.info.nCompressedSize = fi.compressed_size;
        entry.info.nUncompressedSize = fi.uncompressed_size;
        entry.nDirectoryPos = pos.pos_in_zip_directory;
        entry.nFileNumber = pos.num_of_file;
        m_entries.push_back(entry);
        err = unzGoToNextFile(zf);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE || m_entries.size() != global.number_entry) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CZipReader::Close()
{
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

BOOL CZipReader::GoTo(int nIndex)
{
    if (!m_hZip || nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    unz64_file_pos pos{};
    pos.pos_in_zip_directory = m_entries[static_cast<size_t>(nIndex)].nDirectoryPos;
    pos.num_of_file = m_entries[static_cast<size_t>(nIndex)].nFileNumber;
    return unzGoToFilePos64(Handle(m_hZip), &pos) == UNZ_OK;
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
    if (!GoTo(nIndex))
        return ZR_ARGS;
    CreateParentFolders(strTarget);
    CFile file;
    if (!file.Open(strTarget, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite))
        return ZR_NOFILE;
    unzFile zf = Handle(m_hZip);
    if (unzOpenCurrentFile(zf) != UNZ_OK) {
        file.Abort();
        return ZR_CORRUPT;
    }
    int result = ReadOpenedEntry(nIndex, [&file](const char* pData, int n) {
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
    if (!GoTo(nIndex) || fd < 0)
        return ZR_ARGS;
    unzFile zf = Handle(m_hZip);
    if (unzOpenCurrentFile(zf) != UNZ_OK)
        return ZR_CORRUPT;
    off_t nPos = 0;
    bool bHole = false;
    int result = ReadOpenedEntry(nIndex, [&](const char* pData, int n) {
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

int CZipReader::Test(int nIndex)
{
    if (!GoTo(nIndex))
        return ZR_ARGS;
    unzFile zf = Handle(m_hZip);
    if (unzOpenCurrentFile(zf) != UNZ_OK)
        return ZR_CORRUPT;
    return ReadOpenedEntry(nIndex, [](const char*, int) { return true; });
}

int CZipReader::ReadOpenedEntry(int nIndex, const std::function<bool(const char*, int)>& sink)
{
    unzFile zf = Handle(m_hZip);
    std::unique_ptr<char[]> buffer(new char[ZIP_BUFFER_SIZE]);
    int result = ZR_OK;
    ULONGLONG nTotal = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zf, buffer.get(), ZIP_BUFFER_SIZE);
        if (n < 0) {
            result = ZR_CORRUPT;
            break;
        }
        if (n == 0)
            break;
        if (!sink(buffer.get(), n)) {
            result = ZR_WRITE;
            break;
        }
        nTotal += static_cast<ULONGLONG>(n);
    }
    // The CRC is checked when the entry is closed after a complete read.
    if (unzCloseCurrentFile(zf) != UNZ_OK && result == ZR_OK)
        result = ZR_CORRUPT;
    if (result == ZR_OK && nTotal != m_entries[static_cast<size_t>(nIndex)].info.nUncompressedSize)
        result = ZR_CORRUPT;
    return result;
}
