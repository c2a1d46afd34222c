// The file rule, checked on the sources: nothing in source/ outside source/platform opens a path
// itself (for reading either); in the platform layer, paths are opened by its open points, whose
// opens never follow a link and never wait on a FIFO, and each other open of the layer is named
// below with the reason it may stand. A line that opens a fixed system path says so in a comment
// on that line ("fixed system path") and is let through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using vexa_test::CTempFolder;

struct SOURCE_LINE {
    std::string strCode;     // the line without its comments and with string literals emptied
    std::string strComment;  // the comments on the line
};

// Splits a C or C++ source into lines of code and comment text.
std::vector<SOURCE_LINE> SplitSource(const std::string& strText)
{
    enum STATE { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, CHARACTER };
    std::vector<SOURCE_LINE> lines(1);
    STATE state = CODE;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        const char next = i + 1 < strText.size() ? strText[i + 1] : '\0';
        if (c == '\n') {
            lines.emplace_back();
            if (state == LINE_COMMENT)
                state = CODE;
            continue;
        }
        SOURCE_LINE& line = lines.back();
        switch (state) {
            case CODE:
                if (c == '/' && next == '/') {
                    state = LINE_COMMENT;
                    ++i;
                } else if (c == '/' && next == '*') {
                    state = BLOCK_COMMENT;
                    ++i;
                } else if (c == '"' || c == '\'') {
                    state = c == '"' ? STRING : CHARACTER;
                    line.strCode += c;
                } else {
                    line.strCode += c;
                }
                break;
            case LINE_COMMENT: line.strComment += c; break;
            case BLOCK_COMMENT:
                if (c == '*' && next == '/') {
                    state = CODE;
                    ++i;
                } else {
                    line.strComment += c;
                }
                break;
            case STRING:
            case CHARACTER:
                if (c == '\\') {
                    ++i;
                } else if (c == (state == STRING ? '"' : '\'')) {
                    line.strCode += c;
                    state = CODE;
                }
                break;
        }
    }
    return lines;
}

// Calls and classes that open a path, called or taken as a value (a pointer to open is an open):
// the system's, the C and C++ libraries' (with or without std::), the zip library's (unzOpen2_64
// takes the layer's descriptor instead) and Qt's, images read or written by name included.
const std::regex& RawOpen()
{
    static const std::regex s_re(
        R"((^|[^A-Za-z0-9_])(open|open64|openat|openat2|creat|creat64|fopen|fopen64|freopen|opendir|dlopen|)"
        R"(name_to_handle_at|open_by_handle_at|unzOpen|unzOpen64|zipOpen|zipOpen64|zipOpen2|zipOpen2_64)\b)"
        R"(|\bSYS_(open|openat|openat2|creat|open_by_handle_at)\b)"
        R"(|\b(basic_)?(i|o)?fstream\b|\b(basic_)?filebuf\b)"
        R"(|\bcopy_file\b|\bcopy_symlink\b|\b(filesystem|fs)::copy\s*\(|\b(recursive_)?directory_iterator\b)"
        R"(|\b(QFile|QSaveFile|QDir|QSettings|QTemporaryFile|QTemporaryDir|QLockFile|QImageReader|QImageWriter)\b)"
        R"(|\b(QMovie|QFileSystemWatcher)\b)"
        // An image made from a single name (a variable, a member, a literal): QImage(path).
        R"(|\b(QImage|QPixmap|QIcon|QBitmap)\s*(\w+\s*)?[({]\s*(u?""|[A-Za-z_][\w.:\->\[\]]*(\(\s*\))?)\s*[)}])"
        // An atomic's load with a memory order names no file.
        R"(|\.(save|load)\s*\(\s*(?!std::memory_order)[^)\s])");
    return s_re;
}

bool Offends(const SOURCE_LINE& line)
{
    // An include opens nothing (<fstream>, <QFile>).
    static const std::regex s_include(R"(^\s*#\s*include\b)");
    return !std::regex_search(line.strCode, s_include) && std::regex_search(line.strCode, RawOpen()) &&
        line.strComment.find("fixed system path") == std::string::npos;
}

// The platform layer's open points: every path the program opens, reads, writes or deletes goes
// through these (no link followed, nothing but a regular file or a folder, never waited on).
const char* const OPEN_POINTS[] = {
    "platform/core/safefile.cpp",    // opens below a root (openat2, or a walk with O_NOFOLLOW)
    "platform/core/readopen.cpp",    // the one open of an existing file for reading
    "platform/core/wholefile.cpp",   // whole-file reads, by path or below a root
    "platform/core/rootfolder.cpp",  // the card root and every folder and file below it
    "platform/core/folderfile.cpp",  // files of an open folder
};

// The other opens of the platform layer (file, code of the line with string literals emptied),
// each with the reason it may stand.
struct ALLOWED_OPEN {
    const char* pszFile;
    const char* pszCode;
    const char* pszReason;
};
const ALLOWED_OPEN ALLOWED_OPENS[] = {
    {"platform/core/drives.cpp", "std::ifstream in(path);",
     "sysfs attributes: the kernel's fixed files, or a test's stand-in tree"},
    {"platform/core/drives.cpp", "int fd = open(\"\", O_RDONLY | O_CLOEXEC);",
     "/proc/self/mountinfo, watched for mount changes: the kernel's fixed file"},
    {"platform/core/drives.cpp", "std::ifstream in(m_mountInfoPath);",
     "the mount table: /proc/self/mountinfo, or a test's copy of it"},
    {"platform/core/drives.cpp", "std::ifstream in(strMountInfoPath);",
     "the mount table: /proc/self/mountinfo, or a test's copy of it"},
    {"platform/core/filesystem.cpp", "DIR* d = opendir(dir.c_str());",
     "a folder's names, for the card's case rule: opendir takes a folder only and never waits, and "
     "nothing is opened through the names it lists"},
    {"platform/core/filesystem.cpp", "DIR* dir = opendir(folder.c_str());",
     "a folder's listing (CFileFind): opendir takes a folder only and never waits; each entry is "
     "looked at with lstat, never followed to be opened"},
    {"platform/core/library.cpp", "void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);",
     "the unzip library in the program's own folder, loaded only when lstat finds a regular file there"},
    {"platform/ui/display.cpp", "void* hXcb = dlopen(\"\", RTLD_NOW | RTLD_LOCAL);",
     "libxcb, a system library by its name: the dynamic loader's own search of the system's folders"},
    {"platform/ui/display.cpp", "const QString exe = QFile::symLinkTarget(QStringLiteral(\"\"));",
     "the program's own path, read from /proc/self/exe: a link's target is read, nothing is opened"},
    {"platform/ui/display.cpp", "const QDir dir(folder);",
     "Qt's platform plugin folders, the ones Qt itself loads its platform from: names listed only"},
    {"platform/ui/display.cpp",
     "for (const QString& name : dir.entryList({QStringLiteral(\"\")}, QDir::Files))",
     "the platform plugins' names in those folders; each plugin's metadata is read by Qt's plugin loader "
     "without loading it, as Qt reads it at start"},
    {"platform/ui/xprocess.cpp",
     "const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);",
     "a named mutex's lock file, in the runtime folder, which is the user's own and which no one else may "
     "write into (checked when it is chosen); only ever locked, never read or written"},
    {"platform/ui/testing.cpp", "return !img.isNull() && img.save(ToQString(strPath), \"\") ? TRUE : FALSE;",
     "pictures of windows that tests take, written where the test says; the program never calls it"},
};

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

struct SCAN {
    std::vector<std::string> offenders;  // "source/path:line: code"
    std::vector<std::string> unused;     // allowed opens that no line matches any more
};

// Every line below root (a source tree) that opens a path and may not: above the platform layer
// any open; in the layer, any open outside its open points that is not allowed by name.
SCAN ScanSources(const fs::path& root, const std::vector<ALLOWED_OPEN>& allowed)
{
    SCAN scan;
    std::vector<bool> used(allowed.size(), false);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".cc" || ext == ".inc"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string rel = fs::relative(path, root).generic_string();
        if (std::find(std::begin(OPEN_POINTS), std::end(OPEN_POINTS), rel) != std::end(OPEN_POINTS))
            continue;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::vector<SOURCE_LINE> lines = SplitSource(text.str());
        for (size_t n = 0; n < lines.size(); ++n) {
            if (!Offends(lines[n]))
                continue;
            const std::string code = Trimmed(lines[n].strCode);
            bool bAllowed = false;
            for (size_t a = 0; a < allowed.size() && rel.rfind("platform/", 0) == 0; ++a) {
                if (rel == allowed[a].pszFile && code == allowed[a].pszCode) {
                    bAllowed = used[a] = true;
                }
            }
            if (!bAllowed)
                scan.offenders.push_back("source/" + rel + ":" + std::to_string(n + 1) + ": " + code);
        }
    }
    for (size_t a = 0; a < allowed.size(); ++a)
        if (!used[a])
            scan.unused.push_back(std::string(allowed[a].pszFile) + ": " + allowed[a].pszCode);
    return scan;
}

std::string Listed(const std::vector<std::string>& lines)
{
    std::string strList;
    for (const std::string& s : lines)
        strList += "\n  " + s;
    return strList;
}

TEST(RawOpensTest, NoPathIsOpenedOutsideTheLayersOpenPoints)
{
    const SCAN scan = ScanSources(fs::path(VEXA_TEST_SOURCE_DIR) / "source",
                                  std::vector<ALLOWED_OPEN>(std::begin(ALLOWED_OPENS), std::end(ALLOWED_OPENS)));
    EXPECT_TRUE(scan.offenders.empty()) << "paths opened outside the layer's open points:" << Listed(scan.offenders);
    EXPECT_TRUE(scan.unused.empty()) << "allowed opens that are no longer there:" << Listed(scan.unused);
}

// The scan's reach, on a planted tree: above the layer, anywhere in the layer, the open points and
// the opens allowed by name.
TEST(RawOpensTest, ScanReachesTheWholeTreeAndLetsThroughTheOpenPointsOnly)
{
    CTempFolder folder;
    const fs::path root = folder.Path("source");
    const auto plant = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        vexa_test::WriteBytes((root / rel).string(), text);
    };
    plant("app/above.cpp", "void F() { int fd = open(p, O_RDONLY); }\n");
    plant("platform/ui/window.cpp", "int n = 0;\nQImage img(strPath);\n");
    plant("platform/core/other.cpp", "auto pfn = &::open;\n");
    plant("platform/core/safefile.cpp", "int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW);\n");
    plant("platform/core/drives.cpp", "std::ifstream in(path);\nstd::ifstream in2(path);\n");
    // Allowed by name in the layer only, and only that line.
    plant("app/drives.cpp", "std::ifstream in(path);\n");
    const std::vector<ALLOWED_OPEN> allowed = {
        {"platform/core/drives.cpp", "std::ifstream in(path);", "a planted reason"},
        {"platform/core/gone.cpp", "FILE* f = fopen(p, \"\");", "a line that is no longer there"},
    };
    const SCAN scan = ScanSources(root, allowed);
    EXPECT_EQ(scan.offenders,
              (std::vector<std::string>{
                  "source/app/above.cpp:1: void F() { int fd = open(p, O_RDONLY); }",
                  "source/app/drives.cpp:1: std::ifstream in(path);",
                  "source/platform/core/drives.cpp:2: std::ifstream in2(path);",
                  "source/platform/core/other.cpp:1: auto pfn = &::open;",
                  "source/platform/ui/window.cpp:2: QImage img(strPath);",
              }));
    EXPECT_EQ(scan.unused, (std::vector<std::string>{"platform/core/gone.cpp: FILE* f = fopen(p, \"\");"}));
}

// The check itself: what it finds and what it lets through.
TEST(RawOpensTest, CheckFindsRawOpensInCodeOnly)
{
    struct CASE {
        const char* pszLine;
        bool bOffends;
    } cases[] = {
        {"int fd = open(path, O_RDONLY);", true},
        {"FILE* f = fopen(p, \"rb\");", true},
        {"std::ifstream in(path);", true},
        {"const int fd = openat(dir, name, O_RDONLY);", true},
        {"unzFile zf = unzOpen64(path);", true},
        {"DIR* d = opendir(p);", true},
        {"in.open(path);", true},
        // Forms a developer writes: without std:: under a using-directive, through a pointer or a
        // system call number, a copy by path, Qt's images and readers by name.
        {"ifstream in(path);", true},
        {"ofstream out(strFile, ios::binary);", true},
        {"basic_filebuf<char> buf;", true},
        {"auto f = ::open; f(path, O_RDONLY);", true},
        {"int (*pfn)(const char*, int, ...) = &open;", true},
        {"const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY);", true},
        {"syscall(SYS_open, path, O_RDONLY);", true},
        {"std::filesystem::copy_file(from, to);", true},
        {"fs::copy(from, to);", true},
        {"for (const auto& e : std::filesystem::directory_iterator(dir)) {}", true},
        {"QImage img(path);", true},
        {"return QImage(strFile);", true},
        {"QImage img(\"splash.bmp\");", true},
        {"QPixmap pm(path.c_str());", true},
        {"QImageReader reader(path);", true},
        {"QImageReader(path).read();", true},
        {"img.load(path);", true},
        {"img.save(strPath, \"PNG\");", true},
        {"QFile file(path);", true},
        {"QTemporaryFile tmp;", true},
        // Let through: a fixed system path said so, a descriptor handed on, the layer's calls,
        // comments, literals, names that only contain an open, images made from memory or sizes.
        {"int fd = open(\"/proc/mounts\", O_RDONLY);  // fixed system path", false},
        {"unzFile zf = unzOpen2_64(&fd, &functions);", false},
        {"if (!file.Open(strPath, CFile::modeRead))", false},
        {"// the open (that would block)", false},
        {"/* fopen(x) */ int n = 0;", false},
        {"const char* p = \"open(\";", false},
        {"BOOL Reopen(int n);", false},
        {"BOOL IsOpen() const { return m_bOpen; }", false},
        {"#include <fstream>", false},
        {"#include <QImageReader>", false},
        {"std::copy(a.begin(), a.end(), out);", false},
        {"QImage img(r.Width(), r.Height(), QImage::Format_RGB32);", false},
        {"QImage SourceImage(CDC* pSrcDC, int xSrc, int ySrc, int w, int h)", false},
        {"static QImage Composite(HWND hWnd)", false},
        {"return QImage();", false},
        {"w->setWindowIcon(QIcon(QPixmap::fromImage(image->image)));", false},
        {"img.loadFromData(bytes, n, \"BMP\");", false},
        {"const DWORD ui = g_uiThread.load();", false},
        {"if (slot.bUsed.load(std::memory_order_acquire))", false},
        {"const long tid = syscall(SYS_gettid);", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszLine);
        const std::vector<SOURCE_LINE> lines = SplitSource(c.pszLine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Offends(lines[0]), c.bOffends);
    }
}

// Tests keep their scratch in the temporary folder ($TMPDIR), never in a /tmp of their own choice.
TEST(RawOpensTest, TestsMakeTheirFoldersInTheTemporaryFolder)
{
    static const std::regex s_fixed(R"re("/tmp/[^"]*XXXXXX")re");
    std::vector<std::string> offenders;
    const fs::path root = fs::path(VEXA_TEST_SOURCE_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root / "tests")) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, s_fixed))
                offenders.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(n));
    }
    EXPECT_TRUE(offenders.empty()) << "folders made in a hard-coded /tmp:" << Listed(offenders);
}

}  // namespace
