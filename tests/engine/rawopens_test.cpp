// The file rule, checked on the sources: nothing in source/ outside source/platform opens a path
// itself (for reading either); the platform layer's opens never follow a link and never wait on
// a FIFO. A line that opens a fixed system path says so in a comment on that line ("fixed system
// path") and is let through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// Calls and classes that open a path: the system's, the C and C++ libraries', the zip library's
// (unzOpen2_64 takes the layer's descriptor instead) and Qt's.
const std::regex& RawOpen()
{
    static const std::regex s_re(
        R"((^|[^A-Za-z0-9_])(open|open64|openat|openat2|creat|creat64|fopen|fopen64|freopen|opendir|dlopen|)"
        R"(name_to_handle_at|unzOpen|unzOpen64|zipOpen|zipOpen64|zipOpen2|zipOpen2_64)\s*\()"
        R"(|std::(basic_)?(i|o)?fstream|std::(basic_)?filebuf|\bQFile\b|\bQSaveFile\b|\bQDir\b|\bQSettings\b)");
    return s_re;
}

// "path:line: text" for every line that opens a path without saying it is a fixed system path.
std::vector<std::string> RawOpensBelow(const fs::path& root, const fs::path& excluded)
{
    std::vector<std::string> offenders;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".cc" && ext != ".inc"))
            continue;
        const fs::path rel = fs::relative(path, root);
        if (*rel.begin() == excluded)
            continue;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::vector<SOURCE_LINE> lines = SplitSource(text.str());
        for (size_t n = 0; n < lines.size(); ++n) {
            if (std::regex_search(lines[n].strCode, RawOpen()) &&
                lines[n].strComment.find("fixed system path") == std::string::npos)
                offenders.push_back("source/" + rel.string() + ":" + std::to_string(n + 1) + ": " + lines[n].strCode);
        }
    }
    return offenders;
}

TEST(RawOpensTest, NothingAboveThePlatformLayerOpensAPath)
{
    const std::vector<std::string> offenders = RawOpensBelow(fs::path(VEXA_TEST_SOURCE_DIR) / "source", "platform");
    std::string strList;
    for (const std::string& s : offenders)
        strList += "\n  " + s;
    EXPECT_TRUE(offenders.empty()) << "paths opened outside the platform layer:" << strList;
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
        {"int fd = open(\"/proc/mounts\", O_RDONLY);  // fixed system path", false},
        {"unzFile zf = unzOpen2_64(&fd, &functions);", false},
        {"if (!file.Open(strPath, CFile::modeRead))", false},
        {"// the open (that would block)", false},
        {"/* fopen(x) */ int n = 0;", false},
        {"const char* p = \"open(\";", false},
        {"BOOL Reopen(int n);", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszLine);
        const std::vector<SOURCE_LINE> lines = SplitSource(c.pszLine);
        ASSERT_EQ(lines.size(), 1u);
        const bool bOffends = std::regex_search(lines[0].strCode, RawOpen()) &&
            lines[0].strComment.find("fixed system path") == std::string::npos;
        EXPECT_EQ(bOffends, c.bOffends);
    }
}

}  // namespace
