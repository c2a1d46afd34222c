// The zip reader of the package installer, over minizip's unzip side.
#include "engine/zipreader.h"

#include <minizip/unzip.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/readopen.h"
#include "platform/core/rootfolder.h"
#include "unzip32/zipdescriptor.h"
#include "unzip32/zipdirectory.h"

namespace {

// Size of each read from the archive and of each inflate output block.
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

// Loops over short writes and retries a write interrupted by a signal; a write of 0 bytes counts
// as failure, so the loop cannot spin.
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

// Closes first, so a failed open leaves no handle or entries behind; Close keeps the fault fields,
// which are set after it.
BOOL CZipReader::Fail(int nFault, const CString& strWhy)
{
    Close();
    m_nFault = nFault;
    m_strFault = strWhy;
    return FALSE;
}

BOOL CZipReader::Open(const CString& strPath)
{
    // Any archive already open is closed and the last fault cleared before the new path is tried.
    Close();
    m_nFault = ZF_NONE;
    m_strFault.Empty();
    const int fd = OpenFileForRead(strPath);
    if (fd < 0) {
        const DWORD dwError = GetLastError();
        // A missing file or folder is told apart from one that exists but is refused.
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND)
            return Fail(ZF_MISSING, u"no such file");
        return Fail(ZF_REFUSED, u"not opened (a link, not a regular file, or no access): " + GetSystemErrorText(dwError));
    }
    m_fd = fd;
    m_bOwnFd = TRUE;
    return OpenOnDescriptor();
}

BOOL CZipReader::OpenDescriptor(int fd)
{
    Close();
    m_nFault = ZF_NONE;
    m_strFault.Empty();
    if (fd < 0)
        return Fail(ZF_REFUSED, u"not opened");
    m_fd = fd;
    m_bOwnFd = FALSE;
    return OpenOnDescriptor();
}

// Shared by both opens: the descriptor must name a regular file, and its size is kept for
// IsEmptyArchive and ReadTail.
BOOL CZipReader::OpenOnDescriptor()
{
    struct stat st;
    if (fstat(m_fd, &st) != 0)
        return Fail(ZF_REFUSED, u"not opened: " + CString::FromUtf8(strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return Fail(ZF_REFUSED, u"not a regular file");
    m_nFileSize = static_cast<ULONGLONG>(st.st_size);
    unzFile zf = UnzOpenDescriptor(m_fd);
    if (!zf) {
        // An empty zip opens with no entries and no minizip handle; anything else minizip refuses
        // is damaged.
        if (!IsEmptyArchive())
            return Fail(ZF_DAMAGED, u"not a zip file");
        m_bOpen = TRUE;
        return TRUE;
    }
    m_hZip = zf;
    // Refused before any entry is inflated: what cannot be read through, or cannot be a real
    // package. Later entries are then reached without a walk.
    std::vector<ZIP_DIRECTORY_ENTRY> directory;
    std::string strWhy;
    if (!ReadZipDirectory(zf, m_fd, directory, strWhy))
        return Fail(ZF_DAMAGED, CString::FromUtf8(strWhy));
    // Each directory record is copied, so later reads go to the entry's data offset without asking
    // minizip.
    m_entries.reserve(directory.size());
    for (const ZIP_DIRECTORY_ENTRY& record : directory) {
        ENTRY entry;
        entry.info.strName = CString::FromUtf8(record.strName);
        entry.info.strName.Replace(u'\\', u'/');
        // Only the low byte of the external attributes is kept, the MS-DOS attribute bits.
        entry.info.dwAttributes = static_cast<DWORD>(record.info.external_fa & 0xFF);
        entry.info.nCompressedSize = record.info.compressed_size;
        entry.info.nUncompressedSize = record.info.uncompressed_size;
        entry.nDataStart = record.nDataStart;
        entry.bDataStart = record.bDataStart;
        entry.nMethod = static_cast<unsigned>(record.info.compression_method);
        entry.nFlags = static_cast<unsigned>(record.info.flag);
        entry.nCrc = static_cast<uint32_t>(record.info.crc);
        m_entries.push_back(entry);
    }
    m_bOpen = TRUE;
    return TRUE;
}

// The minizip handle is closed before the descriptor it reads; the buffers are kept for the next
// archive.
void CZipReader::Close()
{
    if (m_hZip)
        unzClose(Handle(m_hZip));
    m_hZip = nullptr;
    if (m_fd >= 0 && m_bOwnFd)
        close(m_fd);
    m_fd = -1;
    m_bOwnFd = FALSE;
    m_nFileSize = 0;
    m_bOpen = FALSE;
    m_entries.clear();
}

BOOL CZipReader::IsEmptyArchive() const
{
    // The end record (22 bytes and its comment) must be the whole file and count no entries;
    // nothing longer is read.
    if (m_nFileSize < 22 || m_nFileSize > 22 + 0xFFFF)
        return FALSE;
    // At most 22 + 65535 bytes, checked above.
    std::string bytes(static_cast<size_t>(m_nFileSize), '\0');
    if (pread(m_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return FALSE;
    const auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
            static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Little-endian 16-bit fields: entry counts at offsets 8 and 10, comment length at 20.
    // Example: a 22-byte file with both counts 0 and comment length 0 gives 22 + 0 == 22, TRUE.
    return bytes.compare(0, 4, "PK\x05\x06") == 0 && u16(8) == 0 && u16(10) == 0 && 22 + u16(20) == bytes.size();
}

BOOL CZipReader::ReadTail(size_t nLength, std::string& strTail) const
{
    strTail.clear();
    // The file must be strictly longer than nLength; the tail is read at offset size - nLength
    // without moving the descriptor.
    if (m_fd < 0 || m_nFileSize <= nLength)
        return FALSE;
    strTail.resize(nLength);
    if (pread(m_fd, strTail.data(), nLength, static_cast<off_t>(m_nFileSize - nLength)) != static_cast<ssize_t>(nLength)) {
        strTail.clear();
        return FALSE;
    }
    return TRUE;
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
    // Starts at index 1 so a leading "/" makes no empty folder name. Example: "/a/b/c.txt" tries
    // "/a" and then "/a/b"; the last part is the file and is not created.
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
    // A CFile write failure arrives as a CFileException; the sink turns it into false, which
    // ReadEntry reports as ZR_WRITE.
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
        // A failing close only replaces a result that was otherwise ZR_OK.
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
    // nPos is the file offset after each piece. An all-zero piece is skipped by seeking to its
    // end, leaving a hole; if that seek fails the zeros are written. The seek uses absolute
    // offsets, so fd must start at offset 0.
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
    // As in Extract, a close error only changes a result that was ZR_OK.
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
    // The declared size is checked first, and ReadEntry stops before passing it, so strData never
    // grows beyond nMax.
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

int CZipReader::Test(int nIndex, const std::function<bool()>& fnStop)
{
    if (!m_bOpen || nIndex < 0 || nIndex >= GetCount())
        return ZR_ARGS;
    // The sink keeps nothing, so only the size, CRC and the data's readability are checked.
    return ReadEntry(nIndex, [](const char*, int) { return true; }, fnStop);
}

int CZipReader::ReadEntry(int nIndex, const std::function<bool(const char*, int)>& sink,
                          const std::function<bool()>& fnStop)
{
    const ENTRY& entry = m_entries[static_cast<size_t>(nIndex)];
    // Encrypted entries are not read, nor one whose local header was not found.
    if ((entry.nFlags & 1) || (entry.nMethod != 0 && entry.nMethod != Z_DEFLATED) || !entry.bDataStart)
        return ZR_CORRUPT;
    ULONGLONG nAt = entry.nDataStart;
    ULONGLONG nLeft = entry.info.nCompressedSize;

    // Both buffers are made on first use and reused for every entry after that.
    if (!m_pIn) {
        m_pIn.reset(new char[ZIP_BUFFER_SIZE]);
        m_pOut.reset(new char[ZIP_BUFFER_SIZE]);
    }
    char* const in = m_pIn.get();
    char* const out = m_pOut.get();
    // A stop is looked at before every piece but the first, so a short entry is always read whole.
    int nPieces = 0;
    // nPieces counts calls, so the first call never stops, whatever fnStop says.
    const auto stopped = [&] { return nPieces++ > 0 && fnStop && fnStop(); };
    z_stream zs{};
    const bool bDeflated = entry.nMethod == Z_DEFLATED;
    // Negative window bits make zlib inflate raw deflate data with no header, as zip stores it.
    if (bDeflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return ZR_CORRUPT;
    uLong crc = crc32(0, Z_NULL, 0);
    ULONGLONG nTotal = 0;
    int result = ZR_OK;
    bool bEnd = false;
    while (result == ZR_OK && !bEnd) {
        // nWant falls to 0 once all compressed bytes are read; a deflated entry then runs the
        // inner loop once more with no input to drain inflate's pending output.
        const size_t nWant = static_cast<size_t>(std::min<ULONGLONG>(nLeft, ZIP_BUFFER_SIZE));
        ssize_t nRead = 0;
        if (nWant > 0) {
            nRead = pread(m_fd, in, nWant, static_cast<off_t>(nAt));
            // A read of 0 or less while compressed bytes remain means the file ends before the
            // entry's declared data.
            if (nRead <= 0) {
                result = ZR_CORRUPT;
                break;
            }
            nAt += static_cast<ULONGLONG>(nRead);
            nLeft -= static_cast<ULONGLONG>(nRead);
        }
        if (!bDeflated) {
            // A stored entry ends when its compressed bytes run out; its length and CRC are
            // checked after the loop.
            if (nRead == 0)
                break;
            if (stopped()) {
                result = ZR_STOPPED;
                break;
            }
            // Never more than the entry declares: a lying entry must not fill the card.
            if (nTotal + static_cast<ULONGLONG>(nRead) > entry.info.nUncompressedSize) {
                result = ZR_CORRUPT;
                break;
            }
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(in), static_cast<size_t>(nRead));
            nTotal += static_cast<ULONGLONG>(nRead);
            if (!sink(in, static_cast<int>(nRead)))
                result = ZR_WRITE;
            continue;
        }
        // The whole piece just read is given to inflate, and the inner loop runs until it is
        // consumed and the output block was not filled.
        zs.next_in = reinterpret_cast<Bytef*>(in);
        zs.avail_in = static_cast<uInt>(nRead);
        do {
            if (stopped()) {
                result = ZR_STOPPED;
                break;
            }
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = ZIP_BUFFER_SIZE;
            const int z = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR (no progress) is let through only when this round read input; once input
            // is exhausted, a lack of progress is caught below as ZR_CORRUPT.
            if (z != Z_OK && z != Z_STREAM_END && !(z == Z_BUF_ERROR && nRead > 0)) {
                result = ZR_CORRUPT;
                break;
            }
            const size_t nOut = ZIP_BUFFER_SIZE - zs.avail_out;
            // Same cap as for stored data: output past the declared size is refused before it
            // reaches the sink.
            if (nOut > 0 && nTotal + nOut > entry.info.nUncompressedSize) {
                result = ZR_CORRUPT;
                break;
            }
            if (nOut > 0) {
                crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out), nOut);
                nTotal += nOut;
                if (!sink(out, static_cast<int>(nOut))) {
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
    // Reached on every path once inflateInit2 succeeded, so the zlib state is always released.
    if (bDeflated)
        inflateEnd(&zs);
    // Catches data that stop short of the declared size and data whose CRC does not match.
    // Example: a stored entry declaring 10 bytes with only 8 compressed bytes ends with nTotal 8
    // and gives ZR_CORRUPT.
    if (result == ZR_OK && (nTotal != entry.info.nUncompressedSize || static_cast<uint32_t>(crc) != entry.nCrc))
        result = ZR_CORRUPT;
    return result;
}
