// Update packages for tests: real zip files written with minizip's writer.
//
// A package is a list of entries (files, folders ending in "/", empty files), an optional
// archive comment and optional deletion instructions ("temp.ini": a settings file in UTF-16LE
// without byte-order mark, section "DEL"). Entry names are written exactly as given, so tests can
// also build hostile names ("../x", "/abs", "C:/x", "a\\..\\b").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PACKAGE_ENTRY {
    std::string strName;  // as stored in the archive; a folder entry ends in "/"
    std::string strData;
    bool bStore = false;  // stored instead of deflated
};

class CPackageBuilder {
public:
    CPackageBuilder& AddFile(const std::string& name, const std::string& data, bool store = false);
    // "/" is appended when missing.
    CPackageBuilder& AddFolder(const std::string& name);
    // An entry of uncompressed size 0.
    CPackageBuilder& AddEmpty(const std::string& name) { return AddFile(name, std::string()); }
    // A "temp.ini" entry (any name) with section "DEL", keys "MinVerNoNedDeL" and "DelFolder".
    CPackageBuilder& AddTempIni(const std::string& name, const std::string& minVersion, const std::string& delFolders);
    // The archive comment (the end record's comment field).
    CPackageBuilder& SetComment(const std::string& comment);

    // Writes the zip file (replacing an existing one); false when minizip reports a failure.
    bool Write(const std::string& path) const;

    const std::vector<PACKAGE_ENTRY>& Entries() const { return m_entries; }

private:
    std::vector<PACKAGE_ENTRY> m_entries;
    std::string m_comment;
};

// UTF-8 text as UTF-16LE bytes (no byte-order mark).
std::string Utf16Le(const std::string& utf8);
// A settings file: "[section]\r\n" then "key=value\r\n" per entry, as UTF-16LE bytes.
std::string SettingsFileText(const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& entries);
// Deterministic bytes that compress a little (for payloads of a given size).
std::string PackagePayload(size_t size, uint32_t seed = 1);

// Damage helpers for the installer's failure paths:
// cuts the file to half its length (the central directory is gone: the archive cannot be opened);
bool TruncatePackage(const std::string& path);
// flips bytes inside the first entry's data (the archive opens; extraction fails its check).
bool CorruptFirstEntryData(const std::string& path);

// Sets the uncompressed size that the local header and the central directory declare for the
// named entry; false when the entry is not found in both.
bool PatchDeclaredSize(const std::string& path, const std::string& name, uint32_t nSize);
// Makes the end record count nMore entries more than the directory holds records for.
bool CountMoreEntries(const std::string& path, int nMore);
// Breaks the signature of the named entry's directory record (the records before it stay whole).
bool DamageDirectoryRecord(const std::string& path, const std::string& name);
// The length fields of a directory record, by their place in it.
enum DIRECTORY_LENGTH { DL_NAME = 28, DL_EXTRA = 30, DL_COMMENT = 32 };
// Sets one length field of the named entry's directory record; the bytes it counted stay.
bool SetDirectoryLength(const std::string& path, const std::string& name, DIRECTORY_LENGTH field, uint16_t nLength);
// Two entries ("Scan/a.txt", "Scan/b.txt") whose end record counts one entry more.
bool WriteOvercountedPackage(const std::string& path);
// Three entries ("Scan/a.txt", "Scan/b.txt", "Scan/c.txt") whose second directory record is broken.
bool WriteBrokenDirectoryPackage(const std::string& path);
// One entry ("Scan/a.txt") whose directory record's name, extra field or comment runs past the end
// of the file.
bool WriteFieldPastTheEndPackage(const std::string& path, DIRECTORY_LENGTH field);

// A hostile package: one deflated entry of data, and nEntries directory records (named
// "<prefix>00000.bin", "<prefix>00001.bin", ...) that all point at that one entry's data.
bool WriteSharedDataPackage(const std::string& path, const std::string& prefix, const std::string& data, int nEntries);

// A zip64 package of one stored entry of size zero bytes, written as a sparse file (the zeros
// take no room on file systems with holes), for entries over 2 and 4 GiB.
bool WriteSparseZeroPackage(const std::string& path, const std::string& name, uint64_t size);
