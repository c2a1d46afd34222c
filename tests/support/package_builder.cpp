// Update packages for tests: real zip files written with minizip's writer.
#include "support/package_builder.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/cstring.h"

CPackageBuilder& CPackageBuilder::AddFile(const std::string& name, const std::string& data, bool store)
{
    m_entries.push_back(PACKAGE_ENTRY{name, data, store});
    return *this;
}

CPackageBuilder& CPackageBuilder::AddFolder(const std::string& name)
{
    std::string folder = name;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    m_entries.push_back(PACKAGE_ENTRY{folder, std::string(), true});
    return *this;
}

CPackageBuilder& CPackageBuilder::AddTempIni(const std::string& name, const std::string& minVersion,
                                             const std::string& delFolders)
{
    return AddFile(name, SettingsFileText("DEL", {{"MinVerNoNedDeL", minVersion}, {"DelFolder", delFolders}}));
}

CPackageBuilder& CPackageBuilder::SetComment(const std::string& comment)
{
    m_comment = comment;
    return *this;
}

bool CPackageBuilder::Write(const std::string& path) const
{
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    bool ok = true;
    for (const PACKAGE_ENTRY& entry : m_entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        info.tmz_date.tm_hour = 12;
        const bool folder = !entry.strName.empty() && entry.strName.back() == '/';
        info.external_fa = folder ? 0x10 : 0x20;  // MS-DOS folder / archive attribute
        const int method = entry.bStore || folder ? 0 : Z_DEFLATED;
        const int level = method ? Z_DEFAULT_COMPRESSION : 0;
        if (zipOpenNewFileInZip64(zf, entry.strName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                  entry.strData.size() >= 0xFFFFFFFFull) != ZIP_OK) {
            ok = false;
            break;
        }
        if (!entry.strData.empty() &&
            zipWriteInFileInZip(zf, entry.strData.data(), static_cast<unsigned>(entry.strData.size())) != ZIP_OK)
            ok = false;
        if (zipCloseFileInZip(zf) != ZIP_OK)
            ok = false;
        if (!ok)
            break;
    }
    if (zipClose(zf, m_comment.empty() ? nullptr : m_comment.c_str()) != ZIP_OK)
        ok = false;
    return ok;
}

std::string Utf16Le(const std::string& utf8)
{
    const std::u16string wide = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t ch : wide) {
        out += static_cast<char>(ch & 0xFF);
        out += static_cast<char>(ch >> 8);
    }
    return out;
}

std::string SettingsFileText(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "[" + section + "]\r\n";
    for (const auto& [key, value] : entries)
        text += key + "=" + value + "\r\n";
    return Utf16Le(text);
}

std::string PackagePayload(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // Runs of repeated bytes between random ones: deflate shrinks it, but not to nothing.
        if (i % 8 == 0)
            state = state * 1103515245u + 12345u;
        data[i] = static_cast<char>((i % 8 < 4) ? (state >> 16) & 0xFF : 'a' + (i / 64) % 26);
    }
    return data;
}

namespace {

bool ReadWhole(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

bool TruncatePackage(const std::string& path)
{
    std::string bytes;
    if (!ReadWhole(path, bytes) || bytes.size() < 2)
        return false;
    bytes.resize(bytes.size() / 2);
    return WriteWhole(path, bytes);
}

bool CorruptFirstEntryData(const std::string& path)
{
    std::string bytes;
    if (!ReadWhole(path, bytes) || bytes.size() < 30 || bytes.compare(0, 4, "PK\x03\x04") != 0)
        return false;
    auto le16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) | static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8; };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    const size_t compressed = le32(18);
    const size_t start = 30 + le16(26) + le16(28);
    if (compressed < 4 || start + compressed > bytes.size())
        return false;
    for (size_t i = start + compressed / 4; i < start + compressed / 4 + 4; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return WriteWhole(path, bytes);
}
