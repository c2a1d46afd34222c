// Writes and deletions confined below one folder (the card root, or the destination of an
// extraction), through directory descriptors.
//
// The root is opened once; every folder and file below it is reached from that descriptor one
// name at a time, and no name is ever followed when it is a symbolic link: a write that meets a
// link at any piece of its path fails (ELOOP), a deletion of a link removes the link itself.
// A file written again is a new file of its own (see below), so nothing outside is written into.
// Names are matched by the card's one case rule (FoldCardName) when the exact name is missing (the
// card is FAT); the folder listings this needs are read once per folder and kept up to date with
// the root's own changes, so a folder that fills up costs nothing more per name. A name that two
// entries of a folder show (CSharedNames) reaches neither: every step through it fails (ENOTUNIQ).
// A root opened as no card (the program's own folders) matches exact names only and lists no
// folder to find one.
//
// IsStillThere tells whether the root's path still names the folder that was opened (device and
// inode): a card that was pulled out, or unmounted with a folder left in its place, no longer
// does, and nothing is then written there. The root itself is never created.
//
// A file is never written in place: an existing regular file is removed and a new one created
// O_EXCL | O_NOFOLLOW, so whatever is planted at the name at
// any moment (a hard link to an outside file, a link) is never opened for writing; when something
// is planted between the removal and the creation, the turn is taken again, a bounded number of
// times. The new file gets the old one's attributes (the FAT attributes on FAT, else the
// permission bits), read-only cleared. A FIFO, a device, a folder or a link found in a file's
// place is refused.
//
// A file is removed with its folder's write permission alone (FAT's read-only attribute does not
// stop an unlink either): no file's mode or attribute is changed to delete or replace it, since
// another link may share them (a hard link to a file outside the card) and the name may lead to
// such a file by the time it is changed. Only a folder of ours whose entries must go gets its
// owner's write permission.
//
// A deletion goes by the bytes of each name, whether or not they are text in the mount's
// character set; only a name that is text can be one the caller keeps. Whatever stays of what had
// to go is told to the caller, by name.
//
// Names are written and read in the character set of the root's mount ("iocharset", "utf8" in
// the mount table), so the card stores the name it was given and gives the same name back; a name
// that character set cannot hold is refused (EILSEQ).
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

#include "platform/core/cardnames.h"
#include "platform/core/cstring.h"
#include "platform/core/drives.h"
#include "platform/core/types.h"

// An open folder (a directory descriptor); closes it when it goes.
class CFolderHandle {
public:
    CFolderHandle() = default;
    // The names of the folder are in the codec's character set (UTF-8 when none is given).
    explicit CFolderHandle(int fd, const CNameCodec& codec = CNameCodec()) : m_fd(fd), m_codec(codec) {}
    ~CFolderHandle();
    CFolderHandle(CFolderHandle&& other) noexcept : m_fd(other.m_fd), m_codec(std::move(other.m_codec))
    {
        other.m_fd = -1;
    }
    CFolderHandle& operator=(CFolderHandle&& other) noexcept;
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;

    BOOL IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const CNameCodec& Codec() const { return m_codec; }
    void Close();

    // The folder of a path; the path's last name is not followed when it is a link.
    static CFolderHandle OpenNoFollow(const CString& strPath);
    // The named sub-folder (exact name), with this folder's codec; a link or a file gives a closed
    // handle.
    CFolderHandle OpenSub(const std::string& strName) const;

    struct ENTRY {
        CString strName;  // empty when the bytes are no text in the codec's set
        std::string strRawName;
        BOOL bFolder = FALSE;  // a real folder, never a link to one
        BOOL bLink = FALSE;
        // Listed, but its name reaches nothing (its lstat fails): its type is not known. So lists
        // FAT a long name ending in "." that another system wrote.
        BOOL bUnknown = FALSE;
    };
    // The entries other than "." and "..", sorted as the folder search sorts them; their names
    // decoded with the folder's codec. An entry whose name cannot be decoded is there by its
    // bytes only (strName empty), so that a tree is still deleted whole.
    BOOL List(std::vector<ENTRY>& entries) const;
    // Removes a file or a link (the link itself); its mode is never changed.
    BOOL DeleteEntry(const std::string& strName) const;
    BOOL RemoveSub(const std::string& strName) const;
    // Whether the named file (st: its lstat) can be deleted and written anew: a read-only file
    // (mode or FAT attribute) of another owner only where this folder lets us delete it.
    BOOL CanReplaceReadOnly(const std::string& strName, const struct stat& st) const;
    // Tests run a step of their own before each entry a folder handle deletes or removes (to
    // act between two entries of a deletion); a non-zero errno it returns fails that deletion
    // with it, as the file system would. nullptr: none.
    typedef std::function<int(const std::string& strName)> DELETEHOOK;
    static void SetDeleteHook(DELETEHOOK hook);
    // Tests answer for the look a listing takes at each entry: a non-zero errno is a name that
    // reaches nothing, as FAT lists a long name ending in "." that another system wrote.
    static void SetLookHook(DELETEHOOK hook);

private:
    int m_fd = -1;
    CNameCodec m_codec;
};

// What a folder tree's deletion (DeleteFolderTree) asks of its caller as it goes.
class CTreeDeletion {
public:
    virtual ~CTreeDeletion() = default;
    // Whether a file or link of the tree stays (its folders then stay too); a name that is no text
    // (strName empty) is asked by its bytes. Kept tells it of each such file as the walk leaves
    // it, by its path below the tree's folder.
    virtual BOOL Keeps(const CFolderHandle::ENTRY& entry) const;
    virtual void Kept(const CString& strRelative, const CFolderHandle::ENTRY& entry);
    // Asked before each sub-folder is entered and after each file: FALSE stops the deletion.
    virtual BOOL GoesOn() { return TRUE; }
    // An entry of the listing that its deletion did not find (ENOENT): FALSE stops the deletion.
    // Else the walk takes it as gone unless its folder still lists it when done.
    virtual BOOL NotFound() { return TRUE; }
    // A step failed with nError: a file or link, or a folder (bFolder: entered, listed or
    // removed), its path below the tree's folder ("" the folder itself). FALSE stops the deletion.
    // An entry is gone when its folder no longer lists it; one still listed when its folder is
    // done fails, with the answer its deletion had (ENOENT: its name reaches no file, as a name the
    // kernel shows only as a stand-in, or a card that no longer answers) or EEXIST (it came
    // meanwhile).
    virtual BOOL Failed(const CString& strRelative, int nError, BOOL bFolder);
};

// Deletes the tree of folder (open, parent's sub-folder strName), with bRemoveTop the folder
// itself: sub-folders first, in listing order, then the files. No link is followed, and the walk
// keeps one folder open at a time and no path: its cost grows with the entries, whatever the
// depth. Going back up, each folder must still be the one it left (device and inode), else the
// deletion stops. A folder that stays (it keeps something, it is the top one left in place, or it
// could not be removed) is listed once more, and whatever in it is neither kept nor told yet is
// told to steps. FALSE when steps stopped it.
BOOL DeleteFolderTree(const CFolderHandle& parent, const std::string& strName, CFolderHandle folder, BOOL bRemoveTop,
                      CTreeDeletion& steps);

// Tests stand in for the FAT attributes of files where the kernel has no vfat: the proc answers
// for an open file what FAT_IOCTL_GET_ATTRIBUTES (bSet FALSE: fills nAttrs) or
// FAT_IOCTL_SET_ATTRIBUTES (bSet TRUE) would, 0 or an errno (ENOTTY: a file system without
// them). nullptr restores the kernel's.
typedef std::function<int(int fd, BOOL bSet, UINT& nAttrs)> FATATTRIBUTESPROC;
void SetFatAttributesOverride(FATATTRIBUTESPROC proc);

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
    // Creates a new file for writing in place of whatever regular file stands at the name
    // (missing folders created); a read-only file is removed too. The descriptor, or -1 (errno
    // set; EAGAIN when something kept being planted at the name).
    int CreateFile(const CString& strRelative);
    // Tests run a step of their own just before a file below any root is created (nullptr:
    // none), to act at a known point of a write.
    typedef std::function<void(const CString& strRelative)> CREATEHOOK;
    static void SetCreateFileHook(CREATEHOOK hook);
    // Tests run a step of their own between the look at what stands at a file's name and the
    // creation of the new file (nullptr: none), to plant something there.
    static void SetCreateRaceHook(CREATEHOOK hook);
    // lstat of the entry; FALSE when missing or reached only through a link.
    BOOL Stat(const CString& strRelative, struct stat& st);
    // Removes a file or a link below the root.
    BOOL DeleteFile(const CString& strRelative);
    // Removes a file, a link (itself) or a whole folder tree below the root, read-only files
    // included (DeleteFolderTree); FALSE when anything of it remains. pStayed (when given) gets
    // the relative paths of what remains, for the caller's report.
    BOOL DeleteTree(const CString& strRelative, std::vector<CString>* pStayed = nullptr);
    // Splits a relative path into its folder and the name found for its last piece in that
    // folder (the exact name when none matches). FALSE when the folder cannot be reached.
    BOOL OpenParent(const CString& strRelative, BOOL bCreate, CFolderHandle& folder, std::string& strName);

    // Puts everything written below the root on the card (one syncfs of the root's file system).
    // FALSE (errno set) when the file system reports that something did not reach it.
    BOOL Flush() const;
    // Tests replace the flush of every root: the proc returns 0 or an errno (nullptr restores it).
    typedef std::function<int(const CString& strRoot)> FLUSHPROC;
    static void SetFlushOverride(FLUSHPROC proc);

    // The root's mount: its type and how it stores names (read when the root was opened).
    const MOUNT_OPTIONS& GetMountOptions() const { return m_mount; }
    // TRUE on FAT (vfat, msdos): names are kept in folder entries of 32 bytes.
    BOOL IsFat() const;
    // One name as the mount expects its bytes; FALSE when its character set cannot hold it.
    BOOL EncodeName(const CString& strName, std::string& strBytes) const;
    // The codec of the root's mount (names both ways).
    const CNameCodec& GetCodec() const { return m_codec; }
    // Tests replace the mount options of the folders they answer for (the proc returns TRUE),
    // roots and every other folder of the layer alike (SetMountOptionsOverride of cardnames.h);
    // nullptr restores the mount table's.
    typedef MOUNTOPTIONSPROC MOUNTPROC;
    static void SetMountOptionsOverride(MOUNTPROC proc);
    // The entry of an open folder below the root that matches an encoded name (exact first, then
    // without regard to case): its name on the card and lstat. FALSE when none does, or when the
    // name is one that two entries of the folder show (errno ENOTUNIQ; CSharedNames).
    BOOL LookUp(const CFolderHandle& folder, const std::string& strName, struct stat& st, std::string& strOnCard);

    // Free bytes for the caller and the allocation unit of the root's file system.
    BOOL GetFreeSpace(ULONGLONG& nFree, ULONGLONG& nCluster) const;
    // Tests replace the free space of every root (nullptr restores the file system's answer).
    typedef std::function<BOOL(const CString& strRoot, ULONGLONG& nFree, ULONGLONG& nCluster)> FREESPACEPROC;
    static void SetFreeSpaceOverride(FREESPACEPROC proc);
    // TRUE when the root's file system takes no changes now (mounted read-only: an SD card's
    // lock switch, or a failing card the kernel remounted so).
    BOOL IsReadOnly() const;
    // Tests replace that answer for every root (nullptr restores the file system's).
    typedef std::function<BOOL(const CString& strRoot)> READONLYPROC;
    static void SetReadOnlyOverride(READONLYPROC proc);

private:
    typedef std::pair<dev_t, ino_t> FOLDER_KEY;
    // The encoded pieces of a relative path ("." and empty pieces dropped); FALSE (EILSEQ) when
    // a piece cannot be encoded.
    BOOL SplitEncoded(const CString& strRelative, std::vector<std::string>& pieces) const;
    struct LISTING {
        std::map<std::string, std::string> names;  // FoldCardName -> name on disk
        CSharedNames shared;                       // entries that no name reaches
    };
    LISTING& ListingOf(const CFolderHandle& folder, const FOLDER_KEY& key);
    // The name of an entry of the folder that matches strName (exact first, then without regard
    // to case) in strFound, with its lstat; strName itself when none does. FALSE (errno ENOTUNIQ)
    // when strName is one that two entries of the folder show: it reaches neither.
    BOOL FindName(const CFolderHandle& folder, const FOLDER_KEY& key, const std::string& strName, struct stat& st,
                  BOOL& bExists, std::string& strFound);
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
    CNameCodec m_codec;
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
