// Fuzz target: the unzip library's one entry point on any bytes as the archive, listed, then
// extracted with its folders, then extracted again flat over what the first extraction wrote.
// Checks: only known results; an archive refused while listing is refused alike when extracting,
// with nothing written; nothing is ever written beside the destination, and nothing below it is a
// link.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "unzip32/unzip32.h"

namespace fs = std::filesystem;

namespace {

// Bounds on what one input may write: entries extracted per call, and the size of each file
// (a few hundred bytes of deflated data can stand for megabytes).
constexpr int kMaxEntries = 64;
constexpr rlim_t kMaxFileBytes = 256 * 1024;

int g_nPrinted = 0;

int Print(const char* pText, unsigned long nSize)
{
    static const char kExtracting[] = "  extracting: ";
    if (nSize >= sizeof(kExtracting) - 1 && std::memcmp(pText, kExtracting, sizeof(kExtracting) - 1) == 0 &&
        ++g_nPrinted > kMaxEntries)
        return UNZIP_PRINT_STOP;
    return 0;
}
int Replace(const char*) { return 1; }
int Password(char* pszPassword, int nSize, const char*, const char*)
{
    if (nSize < 3)
        return 0;
    std::memcpy(pszPassword, "pw", 3);
    return 1;
}

struct CScratch {
    fs::path root;
    std::string archive;
    std::string dest;

    CScratch()
    {
        std::string pattern = (fs::temp_directory_path() / "vexa_unzip_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        root = pattern;
        archive = (root / "in.zip").string();
        dest = (root / "out").string();
        // A file over the bound fails its write (EFBIG) instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {kMaxFileBytes, kMaxFileBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            abort();
    }
    ~CScratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void FreshDestination() const
    {
        std::error_code ec;
        fs::remove_all(dest, ec);
        if (!fs::create_directory(dest, ec))
            abort();
    }
    // Only the archive and the destination lie in the scratch folder, and nothing below the
    // destination is a link.
    void CheckWrittenBelowDestination() const
    {
        for (const fs::directory_entry& e : fs::directory_iterator(root)) {
            if (e.path().filename() != "in.zip" && e.path().filename() != "out")
                abort();
        }
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dest)) {
            if (e.is_symlink())
                abort();
        }
    }
    bool DestinationEmpty() const { return fs::is_empty(dest); }
};

int Unzip(const CScratch& scratch, bool bListOnly, bool bRecreateFolders, bool bOverwrite)
{
    UNZIP_OPTIONS options{};
    options.nVersion = UNZIP_OPTIONS_VERSION;
    options.bListOnly = bListOnly;
    options.bRecreateFolders = bRecreateFolders;
    options.bOverwrite = bOverwrite;
    options.pszArchive = scratch.archive.c_str();
    options.pszDestination = scratch.dest.c_str();
    const UNZIP_CALLBACKS callbacks = {Print, Replace, Password, nullptr};
    g_nPrinted = 0;
    const int nResult = Wiz_SingleEntryUnzip(0, nullptr, 0, nullptr, &options, &callbacks);
    switch (nResult) {
        case UNZIP_OK:
        case UNZIP_NO_ARCHIVE:
        case UNZIP_BAD_NAME:
        case UNZIP_BAD_DATA:
        case UNZIP_WRITE_FAILED:
        case UNZIP_STOPPED: return nResult;
        default: abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CScratch scratch;
    {
        std::ofstream out(scratch.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            abort();
    }
    scratch.FreshDestination();

    const int nListed = Unzip(scratch, true, false, false);
    if (nListed == UNZIP_BAD_DATA || nListed == UNZIP_WRITE_FAILED || !scratch.DestinationEmpty())
        abort();
    const int nExtracted = Unzip(scratch, false, true, true);
    if ((nListed == UNZIP_NO_ARCHIVE || nListed == UNZIP_BAD_NAME) &&
        (nExtracted != nListed || !scratch.DestinationEmpty()))
        abort();
    if (nExtracted != UNZIP_NO_ARCHIVE && nExtracted != UNZIP_BAD_NAME) {
        // Flat, over the first extraction's files: the replace question is asked.
        Unzip(scratch, false, false, false);
    }
    scratch.CheckWrittenBelowDestination();
    return 0;
}
