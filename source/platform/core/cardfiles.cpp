// The card as one open root: identity, flush, and link-free whole-file writes below it.
#include "platform/core/cardfiles.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/safefile.h"

namespace {

BOOL Fail(int err)
{
    errno = err;
    return FALSE;
}

// The temporary name's base: the target's name kept recognisable, the whole name short enough
// for FAT.
std::string TempBase(const std::string& strTarget) { return "~" + strTarget.substr(0, 120); }

}  // namespace

BOOL GetCardIdentity(CRootFolder& root, CString& strIdentity)
{
    strIdentity.Empty();
    CFolderHandle folder = root.OpenFolder(CString(), FALSE);
    if (!folder.IsOpen())
        return FALSE;
    char buf[96];
    __u32 nSerial = 0;
    if (ioctl(folder.Fd(), FAT_IOCTL_GET_VOLUME_ID, &nSerial) == 0) {
        snprintf(buf, sizeof buf, "fat:%08X", static_cast<unsigned>(nSerial));
        strIdentity = CString::FromUtf8(buf);
        return TRUE;
    }
    struct stat st;
    struct statfs sfs;
    if (fstat(folder.Fd(), &st) != 0 || fstatfs(folder.Fd(), &sfs) != 0)
        return FALSE;
    int nId[2];
    static_assert(sizeof nId == sizeof sfs.f_fsid);
    memcpy(nId, &sfs.f_fsid, sizeof nId);
    if (nId[0] != 0 || nId[1] != 0)
        snprintf(buf, sizeof buf, "fs:%08x%08x:%llu", static_cast<unsigned>(nId[0]), static_cast<unsigned>(nId[1]),
                 static_cast<unsigned long long>(st.st_ino));
    else
        snprintf(buf, sizeof buf, "dev:%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                 static_cast<unsigned long long>(st.st_ino));
    strIdentity = CString::FromUtf8(buf);
    return TRUE;
}

BOOL ReplaceFileBelowRoot(CRootFolder& root, const CString& strRelative, const void* pData, size_t nLength)
{
    CFolderHandle folder;
    std::string strName;
    if (!root.OpenParent(strRelative, FALSE, folder, strName))
        return FALSE;
    if (strName.empty() || strName == "." || strName == "..")
        return Fail(EINVAL);
    if (!safefile::ReplaceAt(folder.Fd(), strName, TempBase(strName), pData, nLength, 0666, false))
        return FALSE;
    // The changed folder entry is on the medium too.
    if (fsync(folder.Fd()) != 0 && errno != EINVAL)
        return FALSE;
    // Listings kept by the root no longer hold the temporary name.
    root.Forget();
    return TRUE;
}
