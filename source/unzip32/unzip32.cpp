// The unzip library: lists or extracts a zip archive through minizip, writing only below the
// destination (see unzip32.h).
#include "unzip32/unzip32.h"

#include <fnmatch.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/readopen.h"
#include "platform/core/rootfolder.h"
#include "unzip32/packagenames.h"
#include "unzip32/zipdescriptor.h"
#include "unzip32/zipdirectory.h"

namespace {

// kBufferSize is the most each minizip read in CopyData asks for. Bit 0 of the entry's flag marks
// an encrypted entry, and kHeaderRule ends each listing block's header.
constexpr int kBufferSize = 16384;
constexpr unsigned long kEncryptedFlag = 0x1;
constexpr char kHeaderRule[] = ":\n---------------------------";

// The name has had backslashes turned into slashes, and a trailing slash marks a folder.
struct ENTRY {
    std::string strName;  // "/" between the pieces
    ZIP_DIRECTORY_ENTRY record;
    bool IsFolder() const { return !strName.empty() && strName.back() == '/'; }
};

// The archive, opened once through the platform layer (no link followed, never a FIFO or device)
// or handed over open by the caller, and read by minizip through that descriptor.
class CArchive {
public:
    // A handed-over descriptor must be non-negative, pass fstat (else EBADF) and be a regular file
    // (else EINVAL). It is never owned, so the destructor leaves it open. Otherwise the archive is
    // opened here and errno from that open is kept.
    explicit CArchive(const UNZIP_OPTIONS& options)
    {
        if (options.bArchiveOpen) {
            struct stat st {};
            if (options.nArchiveFd < 0 || fstat(options.nArchiveFd, &st) != 0)
                m_nOpenError = EBADF;
            else if (!S_ISREG(st.st_mode))
                m_nOpenError = EINVAL;
            else
                m_hZip = UnzOpenDescriptor(options.nArchiveFd);
            m_fd = m_nOpenError ? -1 : options.nArchiveFd;
            return;
        }
        m_fd = OpenFileForRead(CString::FromUtf8(options.pszArchive));
        m_nOpenError = m_fd < 0 ? errno : 0;
        m_bOwnFd = true;
        m_hZip = UnzOpenDescriptor(m_fd);
    }
    // Closes minizip's handle before the descriptor it reads, and closes the descriptor only when
    // this object opened it.
    ~CArchive()
    {
        if (m_hZip)
            unzClose(m_hZip);
        if (m_fd >= 0 && m_bOwnFd)
            close(m_fd);
    }
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    unzFile Handle() const { return m_hZip; }
    int Descriptor() const { return m_fd; }
    // Why the file could not be opened; 0 when it opened (and is then no zip when Handle is null).
    int OpenError() const { return m_nOpenError; }

private:
    int m_fd = -1;
    bool m_bOwnFd = false;
    int m_nOpenError = 0;
    unzFile m_hZip = nullptr;
};

// Close sets the descriptor to -1, so a later Close or the destructor does nothing. ExtractFile
// relies on this to check close's result and still close on every path.
class CDescriptor {
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Close()
    {
        const int nResult = m_fd >= 0 ? close(m_fd) : 0;
        m_fd = -1;
        return nResult;
    }

private:
    int m_fd;
};

// One call of the entry point.
class CRun {
public:
    // Only references to the caller's records are kept, so those records must outlive the run.
    CRun(const UNZIP_OPTIONS& options, const UNZIP_CALLBACKS& callbacks) : m_options(options), m_callbacks(callbacks) {}

    int Run(int nInclude, char** ppInclude, int nExclude, char** ppExclude);

private:
    int ReadDirectory(const CArchive& archive, std::vector<ENTRY>& entries);
    bool IsSelected(const std::string& strName) const;
    int List(const std::vector<ENTRY>& entries);
    int Extract(unzFile hZip, const std::vector<ENTRY>& entries);
    // The path an entry is written at below the destination; empty for a folder not made.
    std::string Target(const ENTRY& entry) const;
    // The installer's checks of the names the extraction writes, all before the first is written.
    int CheckTargets(const std::vector<ENTRY>& entries);
    int ExtractFile(unzFile hZip, const ENTRY& entry, const std::string& strTarget);
    int CopyData(unzFile hZip, int fd);
    // False when the caller asked to stop.
    bool Print(const std::string& strText);
    void Message(const std::string& strText);
    int Failure(int nResult, int err, const std::string& strWhy);

    const UNZIP_OPTIONS& m_options;
    const UNZIP_CALLBACKS& m_callbacks;
    std::vector<std::string> m_include;
    std::vector<std::string> m_exclude;
    CRootFolder m_root;
};

// Exact equality is tried first, so a name holding pattern characters such as "[" still matches
// itself. fnmatch with flags 0 lets "*" cross "/".
bool Matches(const std::string& strPattern, const std::string& strName)
{
    return strPattern == strName || fnmatch(strPattern.c_str(), strName.c_str(), 0) == 0;
}

// A null array, null strings and empty strings are skipped, and a count of 0 or less gives no
// names.
std::vector<std::string> Names(int nCount, char** ppNames)
{
    std::vector<std::string> names;
    for (int i = 0; ppNames && i < nCount; ++i) {
        if (ppNames[i] && *ppNames[i])
            names.emplace_back(ppNames[i]);
    }
    return names;
}

// Methods 0 and 8 are zip's stored and deflate methods.
const char* MethodName(unsigned long nMethod)
{
    switch (nMethod) {
        case 0: return "stored";
        case 8: return "deflated";
        default: return "other";
    }
}

// The entry's stored DOS time as local time.
time_t EntryTime(const unz_file_info64& info)
{
    // The year is the full year, and the month is taken as already counted from 0, as List shows
    // by adding 1. A tm_isdst of -1 lets mktime decide daylight saving time.
    struct tm tmEntry {};
    tmEntry.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    tmEntry.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    tmEntry.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    tmEntry.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    tmEntry.tm_min = static_cast<int>(info.tmu_date.tm_min);
    tmEntry.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    tmEntry.tm_isdst = -1;
    return mktime(&tmEntry);
}

// errno is set after the message callback, so whatever the callback does to errno, the caller sees
// err.
int CRun::Failure(int nResult, int err, const std::string& strWhy)
{
    Message(strWhy);
    errno = err;
    return nResult;
}

// With no print callback, printing always goes on. Only UNZIP_PRINT_STOP stops it.
bool CRun::Print(const std::string& strText)
{
    if (!m_callbacks.pfnPrint)
        return true;
    return m_callbacks.pfnPrint(strText.data(), static_cast<unsigned long>(strText.size())) != UNZIP_PRINT_STOP;
}

void CRun::Message(const std::string& strText)
{
    if (m_callbacks.pfnMessage)
        m_callbacks.pfnMessage(strText.c_str());
}

// When there are include names, they alone decide and the exclude names are ignored. With include
// {"*.txt"} and exclude {"a.txt"}, "a.txt" is still selected.
bool CRun::IsSelected(const std::string& strName) const
{
    if (!m_include.empty()) {
        for (const std::string& strPattern : m_include) {
            if (Matches(strPattern, strName))
                return true;
        }
        return false;
    }
    for (const std::string& strPattern : m_exclude) {
        if (Matches(strPattern, strName))
            return false;
    }
    return true;
}

// Selection comes before the name check, so an unselected entry never refuses the archive. The
// check sees the converted slashes, so "..\x" counts as a ".." piece. An empty result is
// UNZIP_NOTHING only when include names were given.
int CRun::ReadDirectory(const CArchive& archive, std::vector<ENTRY>& entries)
{
    // The installer's zip reader refuses the same archives with the same checks.
    std::vector<ZIP_DIRECTORY_ENTRY> records;
    std::string strWhy;
    if (!ReadZipDirectory(archive.Handle(), archive.Descriptor(), records, strWhy))
        return Failure(UNZIP_NO_ARCHIVE, EINVAL, "Refused archive (" + strWhy + "): " + m_options.pszArchive);
    for (ZIP_DIRECTORY_ENTRY& record : records) {
        ENTRY entry;
        entry.strName = record.strName;
        // The name is copied before the record is moved from.
        entry.record = std::move(record);
        for (char& ch : entry.strName) {
            if (ch == '\\')
                ch = '/';
        }
        if (!IsSelected(entry.strName))
            continue;
        if (!IsCardEntryPath(CString::FromUtf8(entry.strName)))
            return Failure(UNZIP_BAD_NAME, EPERM, "Refused entry name: " + entry.strName);
        entries.push_back(entry);
    }
    if (entries.empty() && !m_include.empty())
        return Failure(UNZIP_NOTHING, ENOENT, "No entry matches the names given");
    return UNZIP_OK;
}

// The entry name goes out as its own Print, so the 512-byte buffer never cuts it short. The total
// of unpacked sizes goes to the message callback, not to Print.
int CRun::List(const std::vector<ENTRY>& entries)
{
    char szText[512];
    std::snprintf(szText, sizeof(szText), "Archive: %s\n  %zu entries\n", m_options.pszArchive, entries.size());
    if (!Print(szText))
        return UNZIP_STOPPED;
    unsigned long long nTotal = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const unz_file_info64& info = entries[i].record.info;
        std::snprintf(szText, sizeof(szText), "\nMember %zu of %zu%s", i + 1, entries.size(), kHeaderRule);
        if (!Print(szText) || !Print("\n  name:      ") || !Print(entries[i].strName) || !Print("\n"))
            return UNZIP_STOPPED;
        std::snprintf(szText, sizeof(szText),
                      "  size:      %llu bytes, %llu packed\n  method:    %s\n  crc-32:    %08lx\n"
                      "  modified:  %04u-%02u-%02u %02u:%02u:%02u\n  encrypted: %s\n",
                      static_cast<unsigned long long>(info.uncompressed_size),
                      static_cast<unsigned long long>(info.compressed_size), MethodName(info.compression_method),
                      info.crc, static_cast<unsigned>(info.tmu_date.tm_year),
                      static_cast<unsigned>(info.tmu_date.tm_mon + 1), static_cast<unsigned>(info.tmu_date.tm_mday),
                      static_cast<unsigned>(info.tmu_date.tm_hour), static_cast<unsigned>(info.tmu_date.tm_min),
                      static_cast<unsigned>(info.tmu_date.tm_sec), (info.flag & kEncryptedFlag) ? "yes" : "no");
        if (!Print(szText))
            return UNZIP_STOPPED;
        nTotal += info.uncompressed_size;
    }
    std::snprintf(szText, sizeof(szText), "%zu entries, %llu bytes", entries.size(), nTotal);
    Message(szText);
    return UNZIP_OK;
}

// Reads until minizip returns 0 at the entry's end. The inner loop finishes short writes and
// retries on EINTR without moving forward.
int CRun::CopyData(unzFile hZip, int fd)
{
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        const int nRead = unzReadCurrentFile(hZip, buffer.data(), kBufferSize);
        if (nRead < 0)
            return Failure(UNZIP_BAD_DATA, EIO, "An entry's data cannot be read");
        if (nRead == 0)
            return UNZIP_OK;
        for (int nDone = 0; nDone < nRead;) {
            const ssize_t nWritten = write(fd, buffer.data() + nDone, static_cast<size_t>(nRead - nDone));
            if (nWritten < 0) {
                if (errno == EINTR)
                    continue;
                return Failure(UNZIP_WRITE_FAILED, errno, "A file cannot be written");
            }
            nDone += static_cast<int>(nWritten);
        }
    }
}

// The steps run in order: existing file, password, print, seek, data position check, create, copy,
// close of the entry, file times, close of the file. A kept file or an entry without a password
// returns UNZIP_OK without writing.
int CRun::ExtractFile(unzFile hZip, const ENTRY& entry, const std::string& strTarget)
{
    const CString strRelative = CString::FromUtf8(strTarget);
    struct stat st {};
    if (m_root.Stat(strRelative, st) && !m_options.bOverwrite &&
        !(m_callbacks.pfnReplace && m_callbacks.pfnReplace(strTarget.c_str()) == 1))
        return UNZIP_OK;
    std::string strPassword;
    if (entry.record.info.flag & kEncryptedFlag) {
        // The last byte is forced to zero in case the callback filled the whole buffer.
        char szPassword[256] = {0};
        if (!m_callbacks.pfnPassword ||
            m_callbacks.pfnPassword(szPassword, sizeof(szPassword), "Enter password for", entry.strName.c_str()) != 1)
            return UNZIP_OK;
        szPassword[sizeof(szPassword) - 1] = 0;
        strPassword = szPassword;
    }
    if (!Print("  extracting: " + entry.strName + "\n"))
        return UNZIP_STOPPED;
    unz64_file_pos pos = entry.record.pos;
    if (unzGoToFilePos64(hZip, &pos) != UNZ_OK ||
        unzOpenCurrentFilePassword(hZip, strPassword.empty() ? nullptr : strPassword.c_str()) != UNZ_OK)
        return Failure(UNZIP_BAD_DATA, EIO, "Entry cannot be opened: " + entry.strName);
    // Only the data the directory's check looked at are read (a password's header comes first).
    const ZPOS64_T nAt = unzGetCurrentFileZStreamPos64(hZip);
    // The data must start where the directory check recorded. With a password, the 12-byte
    // encryption header may come first, so nDataStart + 12 is also accepted.
    if (!entry.record.bDataStart ||
        (nAt != entry.record.nDataStart && (strPassword.empty() || nAt != entry.record.nDataStart + 12))) {
        unzCloseCurrentFile(hZip);
        return Failure(UNZIP_BAD_DATA, EIO, "Entry's data are not where its directory record says: " + entry.strName);
    }
    CDescriptor file(m_root.CreateFile(strRelative));
    if (file.Get() < 0) {
        const int err = errno;
        unzCloseCurrentFile(hZip);
        return Failure(UNZIP_WRITE_FAILED, err, "File cannot be created: " + strTarget);
    }
    int nResult = CopyData(hZip, file.Get());
    // errno is saved right after the copy because the closes and deletes that follow can change
    // it. It is put back at the end when it was nonzero.
    const int err = errno;
    // unzCloseCurrentFile reports an entry that fails its check after the whole read. This counts
    // only when the copy succeeded, so the first reason is kept.
    if (unzCloseCurrentFile(hZip) != UNZ_OK && nResult == UNZIP_OK)
        nResult = Failure(UNZIP_BAD_DATA, EIO, "Entry fails its check: " + entry.strName);
    if (nResult == UNZIP_OK) {
        // Both the access time and the modification time are set to the entry's stored time. A
        // failure of futimens is not checked.
        const struct timespec times[2] = {{EntryTime(entry.record.info), 0}, {EntryTime(entry.record.info), 0}};
        futimens(file.Get(), times);
        // The close is checked because a write error can surface only when the file is closed.
        if (file.Close() != 0)
            nResult = Failure(UNZIP_WRITE_FAILED, errno, "A file cannot be written");
    }
    if (nResult != UNZIP_OK) {
        // A file that did not come out whole is not left behind.
        file.Close();
        m_root.DeleteFile(strRelative);
        errno = err ? err : errno;
    }
    return nResult;
}

// Without bRecreateFolders, a folder gives "" and a file gives its last piece, so "a/b/c.txt"
// becomes "c.txt". With no slash, rfind gives npos, npos + 1 is 0, and the whole name is used.
std::string CRun::Target(const ENTRY& entry) const
{
    if (m_options.bRecreateFolders)
        return entry.strName;
    return entry.IsFolder() ? std::string() : entry.strName.substr(entry.strName.rfind('/') + 1);
}

// The flattened targets are checked, so "x/A.txt" and "y/a.txt" are refused as a case clash.
// "x/a.txt" and "y/a.txt" both give "a.txt", which Add accepts as a repeat. Empty targets, meaning
// folders not made, are skipped.
int CRun::CheckTargets(const std::vector<ENTRY>& entries)
{
    CPackageNames names(m_root);
    CString strWhy;
    for (const ENTRY& entry : entries) {
        const std::string strTarget = Target(entry);
        if (!strTarget.empty() && !names.Add(CString::FromUtf8(strTarget), !entry.IsFolder(), strWhy))
            return Failure(UNZIP_BAD_NAME, EPERM, "Refused archive (" + strWhy.ToUtf8() + "): " + m_options.pszArchive);
    }
    return UNZIP_OK;
}

// The destination is opened and every name is checked before anything is written. The count in the
// message also includes files that were kept or skipped, because ExtractFile returns UNZIP_OK for
// those.
int CRun::Extract(unzFile hZip, const std::vector<ENTRY>& entries)
{
    if (!m_root.Open(CString::FromUtf8(m_options.pszDestination)))
        return Failure(UNZIP_NO_DESTINATION, errno ? errno : ENOENT, "The destination cannot be opened");
    const int nChecked = CheckTargets(entries);
    if (nChecked != UNZIP_OK)
        return nChecked;
    int nFiles = 0;
    for (const ENTRY& entry : entries) {
        if (entry.IsFolder()) {
            if (!m_options.bRecreateFolders)
                continue;
            if (!Print("     folder: " + entry.strName + "\n"))
                return UNZIP_STOPPED;
            if (!m_root.OpenFolder(CString::FromUtf8(entry.strName), TRUE).IsOpen())
                return Failure(UNZIP_WRITE_FAILED, errno, "Folder cannot be created: " + entry.strName);
            continue;
        }
        const int nResult = ExtractFile(hZip, entry, Target(entry));
        if (nResult != UNZIP_OK)
            return nResult;
        ++nFiles;
    }
    Message(std::to_string(nFiles) + " files extracted");
    return UNZIP_OK;
}

// The archive object lives until Run returns, so its handle stays valid through List or Extract.
int CRun::Run(int nInclude, char** ppInclude, int nExclude, char** ppExclude)
{
    if (m_options.nVersion != UNZIP_OPTIONS_VERSION || !m_options.pszArchive || !m_options.pszDestination)
        return Failure(UNZIP_BAD_OPTIONS, EINVAL, "Unknown option record");
    m_include = Names(nInclude, ppInclude);
    m_exclude = Names(nExclude, ppExclude);
    CArchive archive(m_options);
    // A null handle with no open error means the file opened but is no zip, so errno becomes
    // EINVAL.
    if (!archive.Handle())
        return Failure(UNZIP_NO_ARCHIVE, archive.OpenError() ? archive.OpenError() : EINVAL,
                       std::string("The archive cannot be opened: ") + m_options.pszArchive);
    std::vector<ENTRY> entries;
    const int nResult = ReadDirectory(archive, entries);
    if (nResult != UNZIP_OK)
        return nResult;
    return m_options.bListOnly ? List(entries) : Extract(archive.Handle(), entries);
}

}  // namespace

// Null records give UNZIP_BAD_OPTIONS with EINVAL. Any exception gives UNZIP_WRITE_FAILED with
// ENOMEM.
extern "C" int Wiz_SingleEntryUnzip(int nInclude, char** ppInclude, int nExclude, char** ppExclude,
                                    const UNZIP_OPTIONS* pOptions, const UNZIP_CALLBACKS* pCallbacks)
{
    if (!pOptions || !pCallbacks) {
        errno = EINVAL;
        return UNZIP_BAD_OPTIONS;
    }
    try {
        CRun run(*pOptions, *pCallbacks);
        return run.Run(nInclude, ppInclude, nExclude, ppExclude);
    } catch (...) {
        // Nothing may leave a C entry point.
        errno = ENOMEM;
        return UNZIP_WRITE_FAILED;
    }
}
