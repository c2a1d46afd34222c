// Names on a mounted file system as its mount keeps them: one codec for both directions (the
// mount's character set) and one rule for "the same name on this card" (one letter case fold).
//
// A FAT mount without "utf8" stores a name's bytes in its "iocharset" (iso8859-1 when a card is
// mounted without options); every other mount takes UTF-8. Names written through the layer are
// encoded with the mount's set, and names read back from it are decoded with the same set: a
// name whose bytes are no text in that set is never turned into stand-in characters (which would
// name no file); it is left out, and the layer's callers log it.
//
// Every character set a FAT mount takes agrees with ASCII, so an ASCII name has the same bytes on
// every mount and nothing needs converting for it, with one exception: a FAT mount shows a
// character its set lacks as "?", which no FAT name can hold, so on FAT a name with "?" is the
// kernel's stand-in for another name (several names may show as the same one) and reaches no file.
//
// What the codec writes is one-to-one: a name is taken only when its bytes read back as the same
// name, so two names never share bytes, and a name that would come back as another is refused.
// What a mount lists need not be: the kernel's table of a set may list a character with other
// bytes than the converter writes for it (cp932: U+2252 written 81 E0, listed 87 90), so bytes
// read are the name they decode to, whatever bytes that name is written with. Two entries of one
// listing that show the same bytes, or bytes of the same name, are then one name for two entries:
// they reach no file (CSharedNames).
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/drives.h"
#include "platform/core/types.h"

// The one letter case rule of card names (the card's lookups, the package's own duplicate check,
// the case-insensitive path lookup): Unicode simple case folding of ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters; every other unit stands as it is. Two names are one
// name on the card when their folds are equal. The fold as UTF-8.
std::string FoldCardName(const CString& strName);

// Bytes that every mount shows as the same text, so that no mount's codec needs to be looked up
// for them: ASCII without the FAT stand-in "?".
BOOL IsPlainName(const std::string& strBytes);

// The character set of one mount's names.
class CNameCodec {
public:
    CNameCodec() = default;  // UTF-8, no FAT
    explicit CNameCodec(const MOUNT_OPTIONS& mount);

    BOOL IsUtf8() const { return m_strCharset.empty(); }
    // The iconv name of the set ("" for UTF-8).
    const std::string& GetCharset() const { return m_strCharset; }
    // TRUE when a name read from this mount (a FAT one: vfat, msdos) is in part the kernel's
    // stand-in "?" for a character its set lacks: such a name may show several entries at once
    // and is never used to reach one.
    BOOL ShowsStandIn(const std::string& strBytes) const;
    // One name as the mount takes its bytes; FALSE (errno EILSEQ) when the set cannot hold it
    // (no stand-in character, no separator or zero byte in the name or its bytes, in any set) or
    // the bytes would read back as another name.
    BOOL Encode(const CString& strName, std::string& strBytes) const;
    // One name read from the mount; FALSE when the bytes are no text in the set or are only the
    // kernel's stand-in. The name may be written with other bytes than these.
    BOOL Decode(const std::string& strBytes, CString& strName) const;
    // The fold of a name read from the mount (FoldCardName of its text); FALSE as Decode.
    BOOL FoldOf(const std::string& strBytes, std::string& strFolded) const;

    bool operator==(const CNameCodec& other) const
    {
        return m_strCharset == other.m_strCharset && m_bFat == other.m_bFat;
    }

private:
    // The bytes and the text (UTF-8) of one name, if each gives exactly the other.
    bool ToBytes(const std::string& strText, std::string& strBytes) const;
    bool ToText(const std::string& strBytes, std::string& strText) const;

    std::string m_strCharset;
    bool m_bFat = false;
};

// The entries of one folder's listing that no name reaches: those that show the same bytes as
// another entry, or decode to the same name (on cp932 U+00AC and U+FFE2 both list as 81 CA). Which
// of them the kernel would reach by those bytes is its own choice, so none is used, by bytes or by
// name. Names that are no text are no one's name and are not counted here.
class CSharedNames {
public:
    CSharedNames() = default;
    CSharedNames(const CNameCodec& codec, const std::vector<std::string>& listed);
    // TRUE when the bytes are such an entry's, or decode to such an entry's name.
    BOOL Holds(const std::string& strBytes) const;

private:
    CNameCodec m_codec;
    std::set<std::string> m_bytes;
    std::set<std::string> m_texts;  // their names, UTF-8
};

// The codec of the mount that holds a folder (its device); tests' override first.
CNameCodec NameCodecOf(const CString& strFolder, dev_t nDevice);
// The mount options of the folder (its device): the tests' override when it answers, else the
// mount table's. FALSE when neither knows the device.
BOOL GetFolderMountOptions(const CString& strFolder, dev_t nDevice, MOUNT_OPTIONS& options);
// Tests replace the mount options of the folders they choose: the proc fills the options and
// returns TRUE for a folder it answers for, FALSE to leave it to the mount table (nullptr
// restores the mount table's answers for all).
typedef std::function<BOOL(const CString& strFolder, MOUNT_OPTIONS& options)> MOUNTOPTIONSPROC;
void SetMountOptionsOverride(MOUNTOPTIONSPROC proc);

// A name's bytes that are no text, shown for a log record: ASCII as it is, any other byte as
// "\xHH".
CString EscapedName(const std::string& strBytes);
