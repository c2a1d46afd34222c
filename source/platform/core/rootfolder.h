// Writes and deletions confined below one folder (the card root, or the destination of an
// extraction), through directory descriptors.
//
// The root is opened once; every folder and file below it is reached from that descriptor one
// name at a time, and no name is ever followed when it is a symbolic link: a write that meets a
// link at any piece of its path fails (ELOOP), a deletion of a link removes the link itself.
// A file written again is truncated in place, unless it shares its data with another name (a
// hard link): then it is replaced by a file of its own, so nothing outside is written into.
// Names are matched without regard to ASCII letter case when the exact name is missing (the card
// is FAT); the folder listings this needs are read once per folder and kept up to date with the
// root's own changes, so a folder that fills up costs nothing more per name. A root opened as no
// card (the program's own folders) matches exact names only and lists no folder to find one.
//
// IsStillThere tells whether the root's path still names the folder that was opened (device and
// inode): a card that was pulled out, or unmounted with a folder left in its place, no longer
// does, and nothing is then written there. The root itself is never created.
//
// A file is only ever written when it is a regular file of one link, checked on the descriptor
// after the open (O_NOFOLLOW | O_NONBLOCK): a FIFO or a device in a file's place is refused, never
// opened for writing nor waited on; a hard link swapped in between the check and the open is
// replaced by a file of its own. A read-only file whose flag cannot be cleared (another owner's) is
// deleted and written anew.
//
// Names are written in the character set of the root's mount ("iocharset", "utf8" in the mount
// table), so the card stores the name it was given; a name that character set cannot hold is
// refused (EILSEQ).
//
// Read-only on the card is the FAT attribute (FAT_IOCTL_SET_ATTRIBUTES); where the file system
// has no such attribute, the write permission bits.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/drives.h"
#include "platform/core/types.h"

// An open folder (a directory descriptor); closes it when it goes.
class CFolderHandle {
public:
    CFolderHandle() = default;
    explicit CFolderHandle(int fd) : m_fd(fd) {}
    ~CFolderHandle();
    CFolderHandle(CFolderHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CFolderHandle& operator=(CFolderHandle&& other) noexcept;
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;

    BOOL IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

    // The folder of a path; the path's last name is not followed when it is a link.
    static CFolderHandle OpenNoFollow(const CString& strPath);
    // The named sub-folder (exact name); a link or a file gives a closed handle.
    CFolderHandle OpenSub(const std::string& strName) const;

    struct ENTRY {
        CString strName;
        std::string strRawName;
        BOOL bFolder = FALSE;  // a real folder, never a link to one
        BOOL bLink = FALSE;
    };
    // The entries other than "." and "..", sorted as the folder search sorts them.
    BOOL List(std::vector<ENTRY>& entries) const;
    // Removes a file or a link (the link itself), clearing a file's read-only flag first.
    BOOL DeleteEntry(const std::string& strName) const;
    BOOL RemoveSub(const std::string& strName) const;

private:
    int m_fd = -1;
};

// Clears the read-only flag of the named entry of a folder (the FAT attribute where the file
// system keeps one, else the owner's write permission); never follows a link. TRUE when the file
// is writable afterwards.
BOOL ClearReadOnlyAt(int dirfd, const std::string& strName);

class CRootFolder {
public:
    CRootFolder() = default;
    ~CRootFolder() = default;
    CRootFolder(const CRootFolder&) = delete;
    CRootFolder& operator=(const CRootFolder&) = delete;

    // Opens an existing folder as the root; FALSE when it is missing (errno ENOENT), not a folder
    // (ENOTDIR), or a link (ELOOP, also for a link swapped in at any moment before the open).
    // A root that is no card (bCard FALSE: the program's own folders, whose names the program
    // gave) looks names up by their exact spelling alone and never lists a folder to find one.
    BOOL Open(const CString& strRoot, BOOL bCard = TRUE);
    void Close();
    BOOL IsOpen() const { return m_root.IsOpen(); }
    const CString& GetPath() const { return m_strRoot; }
    // TRUE while the root's path names the folder that was opened.
    BOOL IsStillThere() const;
    // Drops what is kept of folders reached before (after they were changed by other means).
    void Forget();

    // Relative paths below the root have "/" between their names. The folder of a relative path
    // ("" is the root), with the missing folders created when bCreate.
    CFolderHandle OpenFolder(const CString& strRelative, BOOL bCreate);
    // Creates or truncates a file for writing (missing folders created); a read-only file is
    // made writable first. The descriptor, or -1 (errno set).
    int CreateFile(const CString& strRelative);
    // Tests run a step of their own just before a file below any root is created (nullptr:
    // none), to act at a known point of a write.
    typedef std::function<void(const CString& strRelative)> CREATEHOOK;
    static void SetCreateFileHook(CREATEHOOK hook);
    // lstat of the entry; FALSE when missing or reached only through a link.
    BOOL Stat(const CString& strRelative, struct stat& st);
    // Removes a file or a link below the root.
    BOOL DeleteFile(const CString& strRelative);
    // Removes a file, a link (itself) or a whole folder tree below the root, read-only files
    // included; FALSE when anything of it remains.
    BOOL DeleteTree(const CString& strRelative);
    // Splits a relative path into its folder and the name found for its last piece in that
    // folder (the exact name when none matches). FALSE when the folder cannot be reached.
    BOOL OpenParent(const CString& strRelative, BOOL bCreate, CFolderHandle& folder, std::string& strName);

    // Puts everything written below the root on the card (one syncfs of the root's file system).
    // FALSE (errno set) when the file system reports that something did not reach it.
    BOOL Flush();
    // Tests replace the flush of every root: the proc returns 0 or an errno (nullptr restores it).
    typedef std::function<int(const CString& strRoot)> FLUSHPROC;
    static void SetFlushOverride(FLUSHPROC proc);

    // The root's mount: its type and how it stores names (read when the root was opened).
    const MOUNT_OPTIONS& GetMountOptions() const { return m_mount; }
    // TRUE on FAT (vfat, msdos): names are kept in folder entries of 32 bytes.
    BOOL IsFat() const;
    // One name as the mount expects its bytes; FALSE when its character set cannot hold it.
    BOOL EncodeName(const CString& strName, std::string& strBytes) const;
    // Tests replace the mount options of every root (nullptr restores the mount table's).
    typedef std::function<BOOL(const CString& strRoot, MOUNT_OPTIONS& options)> MOUNTPROC;
    static void SetMountOptionsOverride(MOUNTPROC proc);
    // The entry of an open folder below the root that matches an encoded name (exact first, then
    // without regard to case): its name on the card and lstat. FALSE when none does.
    BOOL LookUp(const CFolderHandle& folder, const std::string& strName, struct stat& st, std::string& strOnCard);

    // Free bytes for the caller and the allocation unit of the root's file system.
    BOOL GetFreeSpace(ULONGLONG& nFree, ULONGLONG& nCluster) const;
    // Tests replace the free space of every root (nullptr restores the file system's answer).
    typedef std::function<BOOL(const CString& strRoot, ULONGLONG& nFree, ULONGLONG& nCluster)> FREESPACEPROC;
    static void SetFreeSpaceOverride(FREESPACEPROC proc);

private:
    typedef std::pair<dev_t, ino_t> FOLDER_KEY;
    // The encoded pieces of a relative path ("." and empty pieces dropped); FALSE (EILSEQ) when
    // a piece cannot be encoded.
    BOOL SplitEncoded(const CString& strRelative, std::vector<std::string>& pieces) const;
    typedef std::map<std::string, std::string> LISTING;  // folded name -> name on disk
    LISTING& ListingOf(const CFolderHandle& folder, const FOLDER_KEY& key);
    // The name of an entry of the folder that matches strName (exact first, then without regard
    // to case), with its lstat; strName itself when none does.
    std::string FindName(const CFolderHandle& folder, const FOLDER_KEY& key, const std::string& strName,
                         struct stat& st, BOOL& bExists);
    void NoteChange(const FOLDER_KEY& key, const std::string& strName, BOOL bAdded);
    // The folder, kept open for the next call (valid until then).
    const CFolderHandle* ReachFolder(const CString& strRelative, BOOL bCreate);
    const CFolderHandle* ReachParent(const CString& strRelative, BOOL bCreate, std::string& strName, struct stat& st,
                                     BOOL& bExists);

    CString m_strRoot;
    CFolderHandle m_root;
    BOOL m_bCard = TRUE;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    MOUNT_OPTIONS m_mount;
    std::string m_strCharset;  // empty: UTF-8
    std::map<FOLDER_KEY, LISTING> m_listings;
    // The last folder reached, for the next entry in the same folder.
    std::string m_strLastFolder;
    CFolderHandle m_lastFolder;
    FOLDER_KEY m_lastKey;
};

// A name from outside (a zip entry, a folder a package names) relative to a root, "/" or "\"
// between its pieces: TRUE when it stays below the root. Refused: empty, starting with "/" or
// "\", a drive prefix ("C:"), a ".." piece, or naming the root itself (no piece other than "."
// and empty ones).
BOOL IsPathBelowRoot(const CString& strRelative);
// Names the card's FAT file system can hold: not empty, none of the characters
// ":*?\"<>|\\/" or a control character, no trailing dot or space, at most 255 UTF-16 units.
BOOL IsFatName(const CString& strName);
// A package entry's path below the card root ("/" between the names, a folder ends in "/"): it
// stays below the root (IsPathBelowRoot) and every piece is a FAT name. The one check
// for names from a package, also for other extractors.
BOOL IsCardEntryPath(const CString& strEntry);
