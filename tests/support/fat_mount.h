// A FAT card mount as the card seam shows it (the kernel here has no vfat): the options of a
// mount of the given character set, and an override that answers with them.
#pragma once

#include "platform/core/cardnames.h"

namespace vexa_test {

inline MOUNT_OPTIONS FatMountOptions(const char* pszCharset, bool bUtf8)
{
    MOUNT_OPTIONS options;
    options.strFsType = "vfat";
    options.strIoCharset = pszCharset;
    options.bUtf8 = bUtf8;
    return options;
}

// Answers for the folders whose path starts with strUnder (every folder when it is empty).
inline MOUNTOPTIONSPROC FatMount(const char* pszCharset, bool bUtf8, const CString& strUnder = CString())
{
    const MOUNT_OPTIONS fat = FatMountOptions(pszCharset, bUtf8);
    CString strPrefix = strUnder;
    while (strPrefix.GetLength() > 1 && strPrefix.Right(1) == u"/")
        strPrefix = strPrefix.Left(strPrefix.GetLength() - 1);
    return [=](const CString& strFolder, MOUNT_OPTIONS& options) {
        if (strFolder.Left(strPrefix.GetLength()) != strPrefix)
            return FALSE;
        options = fat;
        return TRUE;
    };
}

}  // namespace vexa_test
