// Numbered resources: the table "resources.txt" in the resource folder.
#include "platform/ui/resource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/core/module.h"
#include "platform/core/wholefile.h"

namespace {

// The table file is read only up to this size; a larger file is not read.
constexpr size_t MAX_TABLE_BYTES = 1024 * 1024;

// folderOverride comes from SetResourceFolder. loaded makes the first lookup resolve and parse the
// table once, and lock guards every field.
struct ResourceTable {
    std::mutex lock;
    CString folderOverride;
    CString folder;  // resolved
    bool loaded = false;
    std::map<UINT, CString> files;
};

ResourceTable& Table()
{
    // The table is never deleted, so it stays usable for code that runs during static destruction.
    static ResourceTable* t = new ResourceTable;
    return *t;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasTable(const std::string& folder)
{
    return IsFolder(folder) && ::access((folder + "/resources.txt").c_str(), R_OK) == 0;
}

// The override is taken without checking it. The other candidates must be folders with a readable
// resources.txt. The result is empty when none qualifies.
CString ResolveFolder(const CString& override)
{
    if (!override.IsEmpty())
        return override;
    if (const char* env = std::getenv("VEXA_RES_DIR"); env && HasTable(env))
        return CString::FromUtf8(env);
    CString exe = GetModuleFilePath();
    const int slash = exe.ReverseFind(u'/');
    if (slash >= 0) {
        CString beside = exe.Left(slash) + u"/res";
        if (HasTable(beside.ToUtf8()))
            return beside;
    }
#ifdef VEXA_SOURCE_RES_DIR
    if (HasTable(VEXA_SOURCE_RES_DIR))
        return CString::FromUtf8(VEXA_SOURCE_RES_DIR);
#endif
    return CString();
}

// The caller holds t.lock. loaded is set before any work, so a missing folder or unreadable table
// is not retried until SetResourceFolder resets it.
void LoadLocked(ResourceTable& t)
{
    if (t.loaded)
        return;
    t.loaded = true;
    t.files.clear();
    t.folder = ResolveFolder(t.folderOverride);
    if (t.folder.IsEmpty())
        return;
    // Read only, from the resources installed beside the program (ours alone and fixed); a
    // table of a few dozen lines, so anything larger is damaged and not read.
    std::string bytes;
    if (!ReadWholeFile(t.folder + u"/resources.txt", bytes, MAX_TABLE_BYTES))
        return;
    std::istringstream in(bytes);
    std::string line;
    // Example: "132 button_normal.bmp # x" is cut at '#' and maps id 132 to
    // folder/button_normal.bmp. Lines without both fields are skipped, a later duplicate id
    // replaces the earlier one, and only the first word after the id is taken as the file.
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream fields(line);
        unsigned long id = 0;
        std::string file;
        if (!(fields >> id >> file))
            continue;
        // A file name of the table stays inside the folder.
        if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos)
            continue;
        t.files[static_cast<UINT>(id)] = t.folder + u"/" + CString::FromUtf8(file);
    }
}

}  // namespace

// The folder is resolved again and the table reread on the next lookup. An empty folder returns to
// the search order.
void SetResourceFolder(const CString& folder)
{
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    t.folderOverride = folder;
    t.loaded = false;
}

CString GetResourceFolder()
{
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    LoadLocked(t);
    return t.folder;
}

CString FindResourceFile(UINT nID)
{
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    LoadLocked(t);
    auto it = t.files.find(nID);
    return it == t.files.end() ? CString() : it->second;
}
