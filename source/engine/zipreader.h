// The zip reader of the package installer: minizip's unzip side behind the few operations the
// installer uses (open, count, entry information, extract one entry, close).
//
// minizip reads the central directory; entries' data are read here (stored or raw deflate over
// zlib), with zip64 sizes and offsets taken from the directory's extra fields, so entries over
// 2 and 4 GiB read whole. Entry names are read as UTF-8 (the process code page) with every "\"
// turned into "/"; nothing here checks them, the installer does. The installer writes each entry
// into a file it opened below the card root (ExtractToFile); Extract writes to a path through the
// platform's CFile, so a read-only target cannot be opened (ZR_NOFILE) until its read-only flag
// is cleared. Extracted files get the current time; the entry's stored attributes and time are
// not applied.
//
// The archive is opened once, through the platform layer (OpenFileForRead: no link followed, a
// FIFO or device refused at once, never waited on), or read from a descriptor its caller opened
// so, and minizip reads that descriptor. Open refuses what cannot be a real package before any
// entry is inflated, by the checks it shares with the unzip library (unzip32/zipdirectory.h): a
// directory with fewer readable records than its end record counts, entries whose data overlap,
// deflated entries that declare more than deflate can make of their data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CRootFolder;

// Results of Extract and Test.
enum : int {
    ZR_OK = 0,
    ZR_NOFILE = 0x200,   // the target file cannot be created or opened
    ZR_CORRUPT = 0x400,  // the entry's data cannot be read or fails its check
    ZR_WRITE = 0x800,    // writing the target failed (a full disk)
    ZR_ARGS = 0x10000,   // no archive open, or no such entry
    ZR_STOPPED = 0x20000,  // the caller's stop check asked to stop (Test)
};

// Why the last Open failed.
enum ZIP_OPEN_FAULT : int {
    ZF_NONE = 0,
    ZF_MISSING,  // no file at the path
    ZF_REFUSED,  // not opened: a link, a FIFO, a device, a folder, no permission
    ZF_DAMAGED,  // opened, but not a zip that can be a real package
};

struct ZIP_ENTRY_INFO {
    CString strName;         // "/" between the parts; a folder ends in "/"
    DWORD dwAttributes = 0;  // MS-DOS attributes of the entry
    ULONGLONG nCompressedSize = 0;
    ULONGLONG nUncompressedSize = 0;
};

class CZipReader {
public:
    CZipReader() = default;
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // Reads the whole central directory; FALSE when the file is missing or not a readable zip.
    BOOL Open(const CString& strPath);
    // The same for an archive already open on fd (the caller's: it stays open after Close, and
    // must outlive the reader's use of it).
    BOOL OpenDescriptor(int fd);
    void Close();
    BOOL IsOpen() const { return m_bOpen; }
    // Why the last Open failed (ZF_NONE after a success), and in words for a log record.
    int GetOpenFault() const { return m_nFault; }
    const CString& GetOpenFaultText() const { return m_strFault; }
    // The last nLength bytes of the open archive; FALSE when it is not longer than that.
    BOOL ReadTail(size_t nLength, std::string& strTail) const;

    int GetCount() const { return static_cast<int>(m_entries.size()); }
    BOOL GetItem(int nIndex, ZIP_ENTRY_INFO& info) const;

    // Writes entry nIndex to strTarget, creating the missing folders above it.
    int Extract(int nIndex, const CString& strTarget);
    // Writes entry nIndex to a file opened for writing (at its start). Runs of zeros are left as
    // holes where the file system keeps them. Entries of any size (zip64).
    int ExtractToFile(int nIndex, int fd);
    // Writes entry nIndex to the file of a relative path below the root (created or replaced, its
    // folders made, no link followed); a file that did not come out whole is removed.
    int ExtractToRoot(int nIndex, CRootFolder& root, const CString& strRelative);
    // Entry nIndex's data in memory, for small entries (at most nMax bytes declared).
    int ExtractToString(int nIndex, std::string& strData, size_t nMax);
    // Reads entry nIndex through and checks its CRC without writing anything. fnStop, when given,
    // is asked before every piece of the entry but its first: true ends the read (ZR_STOPPED).
    int Test(int nIndex, const std::function<bool()>& fnStop = nullptr);

private:
    struct ENTRY {
        ZIP_ENTRY_INFO info;
        ULONGLONG nDataStart = 0;  // where the entry's data begin in the file, when bDataStart
        bool bDataStart = false;
        unsigned nMethod = 0;
        unsigned nFlags = 0;
        uint32_t nCrc = 0;
    };
    // Reads an entry's data to its end (stored or deflated, any size), each piece handed to
    // sink (false: ZR_WRITE), and checks its CRC and size against the directory; it stops
    // (ZR_CORRUPT) before the data would pass the declared size, and (ZR_STOPPED) when fnStop
    // says so before any piece but the first.
    int ReadEntry(int nIndex, const std::function<bool(const char*, int)>& sink,
                  const std::function<bool()>& fnStop = nullptr);
    BOOL OpenOnDescriptor();
    BOOL Fail(int nFault, const CString& strWhy);
    // minizip refuses an archive without entries; such an archive opens here with none.
    BOOL IsEmptyArchive() const;
    static BOOL CreateParentFolders(const CString& strTarget);

    BOOL m_bOpen = FALSE;
    void* m_hZip = nullptr;
    int m_fd = -1;  // the archive, opened once; minizip and the entries' data read it
    BOOL m_bOwnFd = FALSE;  // closed with the reader
    ULONGLONG m_nFileSize = 0;
    std::vector<ENTRY> m_entries;
    int m_nFault = ZF_NONE;
    CString m_strFault;
    std::unique_ptr<char[]> m_pIn;  // read buffers, kept across entries
    std::unique_ptr<char[]> m_pOut;
};
