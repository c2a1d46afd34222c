// The program folder's own files against planted names: a link to an outside file, a dangling
// link, a hard link, a FIFO or a device at the file's name, or the file's folder ("Log",
// "Update Files") a link to an outside folder. The outside file stays byte-identical, nothing
// appears outside, and no call waits (bounded).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "platform/core/clock.h"
#include "program_folder.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services_globals.h"
#include "support/planted_names.h"
#include "support/temp_folder.h"

using namespace vexa::test;
namespace fs = std::filesystem;

namespace {

// The contents of every outside victim file. Each check compares against these exact bytes.
constexpr const char* kVictimText = "outside, must stay as it is\n";

using enum vexa_test::PLANT;
using vexa_test::Listing;
using vexa_test::PLANT;
using vexa_test::PlantName;

// The name of the log file a logger opens first under the fake clock.
std::string FirstLogName(const CTime& t)
{
    // Builds Log/yy_mm_dd/yy_mm_dd_HH_MM_SS.log from the time given, the same form the logger uses
    // for its first file.
    return "Log/" + t.Format(u"%y_%m_%d").ToUtf8() + "/" + t.Format(u"%y_%m_%d_%H_%M_%S").ToUtf8() + ".log";
}

// One of the program's files: its name below the program folder, the folder that a folder link
// replaces, and what the program does with it.
struct PROGRAM_FILE {
    const char* label;
    // A function rather than a string, because the log file's name depends on the fake clock's
    // time.
    std::function<std::string()> relative;
    const char* folder;  // "" when the file lies in the program folder itself
    // Runs the program code that writes and reads the file at path. UseLog ignores the path
    // because CNetLog chooses its own file.
    std::function<void(const CString& path)> use;
};

// Writes one setting and then reads it, so both directions meet the planted name.
void UseSettings(const CString& path)
{
    WriteIniValue(u"Setup", u"Language", u"English", path);
    ReadIniValue(u"Setup", u"Language", u"English", path);
}

// Two records go to the first log file. The logger is destroyed on return, before the test checks
// the outside folder.
void UseLog(const CString&)
{
    CNetLog log;
    log.WriteLog(u"record one", LOG_INFORMATION, __FILE__, __LINE__);
    log.WriteLog(u"record two", LOG_ERROR, __FILE__, __LINE__);
}

// Writes a two-item list, reads it back and reads its first line. Return values are ignored; only
// the state of the outside folder counts.
void UseList(const CString& path)
{
    std::list<std::string> items{"a", "b"};
    WriteListToFile(path, items, "\n");
    std::list<std::string> back;
    ReadFileToList(path, back, "\n");
    CString strLine;
    ReadFirstLine(path, strLine);
}

// Setup and Version lie in the program folder itself, so only the staged version, log and list
// files can have their folder replaced by a link.
const PROGRAM_FILE kFiles[] = {
    {"Setup", [] { return std::string("Setup.ini"); }, "", UseSettings},
    {"Version", [] { return std::string("Version.txt"); }, "", UseSettings},
    {"StagedVersion", [] { return std::string("Update Files/Version.txt"); }, "Update Files", UseSettings},
    {"LogFile", [] { return FirstLogName(CTime(CFakeClock().Now())); }, "Log", UseLog},
    {"ListFile", [] { return std::string("Scan/SoftList.txt"); }, "Scan", UseList},
};

struct CASE {
    size_t file;
    PLANT plant;
};

std::vector<CASE> AllCases()
{
    std::vector<CASE> cases;
    // Each file meets all six plants, except that LINKED_FOLDER is skipped for a file whose folder
    // is empty. 5 files times 6 plants, less 2, gives 28 cases.
    for (size_t f = 0; f < std::size(kFiles); ++f)
        for (PLANT p : {LINK_TO_VICTIM, DANGLING_LINK, HARD_LINK, FIFO, CHAR_DEVICE, LINKED_FOLDER})
            if (p != LINKED_FOLDER || *kFiles[f].folder)
                cases.push_back({f, p});
    return cases;
}

// Test names are the file's label, an underscore and the plant's name.
std::string CaseName(const ::testing::TestParamInfo<CASE>& info)
{
    return std::string(kFiles[info.param.file].label) + "_" + PlantName(info.param.plant);
}

class ProgramFilePlantedTest : public ::testing::TestWithParam<CASE> {
protected:
    void SetUp() override
    {
        ProgramFolder();
        ASSERT_TRUE(m_outside.IsCreated());
        // The program folder is shared by all cases, so whatever an earlier case left there is
        // removed before planting anew.
        Clean();
        vexa_test::WriteBytes(m_outside.Path("victim.txt"), kVictimText);
        // Mode 0644 is set here so the test can later show the victim's permission bits did not
        // change.
        chmod(m_outside.Path("victim.txt").c_str(), 0644);
        // An empty report procedure swallows the log failures that planted names are expected to
        // cause.
        SetLogReportProc([](const CString&) {});
    }
    void TearDown() override
    {
        SetLogReportProc(nullptr);
        Clean();
    }
    static void Clean()
    {
        std::error_code ec;
        for (const char* name : {"Setup.ini", "Version.txt", "Update Files", "Log", "Scan"})
            fs::remove_all(ProgramFolder() + "/" + name, ec);
    }

    // Returns false when this kind of entry cannot be made here, so the test is skipped instead of
    // failed.
    bool Plant(const PROGRAM_FILE& file, PLANT plant)
    {
        const std::string rel = file.relative();
        const std::string target = ProgramFolder() + "/" + rel;
        // The parent folder is made first, so a plant at Log/yy_mm_dd/... or Scan/... has a folder
        // to sit in.
        fs::create_directories(fs::path(target).parent_path());
        const std::string victim = m_outside.Path("victim.txt");
        if (plant != LINKED_FOLDER)
            return vexa_test::PlantEntry(plant, target, victim, m_outside.Path("made"));
        const std::string folder = ProgramFolder() + "/" + file.folder;
        std::error_code ec;
        fs::remove_all(folder, ec);
        // The file's path inside its folder: for Update Files/Version.txt this is Version.txt. It
        // is written into the outside folder so the link leads to a real file holding kVictimText.
        const std::string inside = rel.substr(std::strlen(file.folder) + 1);
        vexa_test::WriteBytes(m_outside.Path(inside), kVictimText);
        // The program's folder itself becomes a symbolic link to the outside root.
        return symlink(m_outside.Root().c_str(), folder.c_str()) == 0;
    }

    vexa_test::CTempFolder m_outside{"vexa_program_out"};
};

TEST_P(ProgramFilePlantedTest, OutsideStaysAsItWasAndNothingWaits)
{
    const CASE c = GetParam();
    const PROGRAM_FILE& file = kFiles[c.file];
    CFakeClock clock;
    CClockOverride useClock(&clock);
    if (!Plant(file, c.plant))
        GTEST_SKIP() << PlantName(c.plant) << " cannot be made here (" << std::strerror(errno) << ")";
    // The listing is taken after planting, so any entry later added to or removed from the outside
    // folder shows up as a difference.
    const std::string before = Listing(m_outside.Root());
    const CString path = CString::FromUtf8(ProgramFolder() + "/" + file.relative());
    // Runs the program code on its own thread, so an open that blocks on a FIFO or a device cannot
    // hang the test.
    auto done = std::async(std::launch::async, [&] { file.use(path); });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Opening the name for reading and writing without blocking gives a blocked FIFO open its
        // other end. That lets the hung call finish, so done.wait can return before the failure is
        // reported.
        const int fd = open((ProgramFolder() + "/" + file.relative()).c_str(), O_RDWR | O_NONBLOCK);
        done.wait();
        if (fd >= 0)
            close(fd);
        FAIL() << file.label << " waited on " << PlantName(c.plant);
    }
    // get rethrows any exception the program code threw on its thread.
    done.get();
    EXPECT_EQ(vexa_test::ReadBytes(m_outside.Path("victim.txt")), kVictimText);
    struct stat st;
    ASSERT_EQ(stat(m_outside.Path("victim.txt").c_str(), &st), 0);
    // Only the permission bits, masked with 07777, are compared with the 0644 set in SetUp.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Listing(m_outside.Root()), before);
    // With a folder link, the file reached through the link must also keep its bytes.
    if (c.plant == LINKED_FOLDER) {
        const std::string inside = file.relative().substr(std::strlen(file.folder) + 1);
        EXPECT_EQ(vexa_test::ReadBytes(m_outside.Path(inside)), kVictimText);
    }
}

// One test for each case from AllCases, named by CaseName.
INSTANTIATE_TEST_SUITE_P(ProgramFolder, ProgramFilePlantedTest, ::testing::ValuesIn(AllCases()), CaseName);

// Two loggers opened in the same second (two runs) each keep their own records.
TEST(ProgramLogTest, TwoLogsOfOneSecondKeepBothRecords)
{
    ProgramFolder();
    std::error_code ec;
    fs::remove_all(ProgramFolder() + "/Log", ec);
    CFakeClock clock;
    // Both loggers start at the same frozen fake time, so both would choose the same file name.
    // Two files are expected, so the second logger must neither reuse nor overwrite the first
    // file.
    CClockOverride useClock(&clock);
    {
        CNetLog first;
        first.WriteLog(u"from the first run", LOG_INFORMATION, __FILE__, __LINE__);
    }
    {
        CNetLog second;
        second.WriteLog(u"from the second run", LOG_INFORMATION, __FILE__, __LINE__);
    }
    std::u16string all;
    size_t nFiles = 0;
    for (auto it = fs::recursive_directory_iterator(ProgramFolder() + "/Log"); it != fs::recursive_directory_iterator();
         ++it)
        if (it->is_regular_file()) {
            ++nFiles;
            const std::string bytes = vexa_test::ReadBytes(it->path().string());
            // Decodes the UTF-16LE byte pairs by hand; an odd last byte is ignored.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                all.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
    EXPECT_EQ(nFiles, 2u);
    EXPECT_NE(all.find(u"from the first run"), std::u16string::npos);
    EXPECT_NE(all.find(u"from the second run"), std::u16string::npos);
    fs::remove_all(ProgramFolder() + "/Log", ec);
}

}  // namespace
