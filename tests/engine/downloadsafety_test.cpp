// What a download writes stays in its download folder: links, special files and hard links
// planted where the engine's download goes are refused (the item fails, nothing outside
// changes, nothing hangs), and a stop with wait ends at its bound when a worker does not.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "engine/downloadmanger.h"
#include "engine_fixture.h"
#include "platform/core/module.h"
#include "services/netlog.h"
#include "services/public.h"
#include "support/log_text.h"
#include "support/own_program_folder.h"
#include "support/package_builder.h"
#include "support/wait_until.h"

namespace engine_test {
namespace {

namespace fs = std::filesystem;

// The log goes to a program folder of this test program alone, chosen before the log object is
// built, so that runs of other test programs never share (or empty) its files.
__attribute__((constructor(101))) void UseOwnModuleFolder() { vexa_test::UseOwnProgramFolder("vexa_dlsafety"); }

// Above the 64 kB a pipe holds, so a FIFO taken for the package file would block its writer.
constexpr int kPackageSize = 200000;

enum class PLACE { Package, AddressFolder, DownloadFolder };
enum class PLANT { Link, DanglingLink, HardLink, Fifo, CharDevice };

// Everything below a folder: relative name -> kind and bytes (links by their target).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st))
            out[rel] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st))
            out[rel] = "file " + ReadBytes(it->path().string());
        else
            out[rel] = "kind " + std::to_string(static_cast<int>(st.type()));
    }
    return out;
}

// The download folder lies below the program folder, as the page builds it.
class DownloadSafetyTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        m_strSavedAppDir = GetAppDir();
        fs::create_directories(m_tmp.Path("prog"));
        GetAppDir() = m_tmp.WPath("prog/");
        WriteBytes(m_tmp.Path("outside/victim.bin"), "victim bytes that must stay");
        fs::create_directories(m_tmp.Path("outside/folder"));
        WriteBytes(m_tmp.Path("outside/folder/kept.txt"), "kept");
        m_payload = PackagePayload(kPackageSize, 7);
        m_server.AddFile("/pkg/app.bin", m_payload);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        GetAppDir() = m_strSavedAppDir;
    }

    std::string Folder() const { return m_tmp.Path("prog/acct/SN1/download/"); }
    UPDATE_ITEM SafeTask(int nID)
    {
        UPDATE_ITEM item = Task(nID, "/pkg/app.bin", kPackageSize);
        item.strDownloadFolder = CString::FromUtf8(Folder());
        return item;
    }
    std::string Package() const
    {
        return CDownLoadManger::GetPackagePath(CString::FromUtf8(Folder()),
                                               CString::FromUtf8(m_server.Url("/pkg/app.bin")))
            .ToUtf8();
    }
    std::string PathOf(PLACE place) const
    {
        const std::string package = Package();
        switch (place) {
            case PLACE::Package: return package;
            case PLACE::AddressFolder: return fs::path(package).parent_path().string();
            case PLACE::DownloadFolder: return Folder().substr(0, Folder().size() - 1);
        }
        return std::string();
    }
    CDownLoadManger& Downloads() { return *Engine().GetDownLoadManger(); }

    // Queues the task and waits (bounded) for its download outcome and its worker's end.
    UINT Run(const UPDATE_ITEM& item)
    {
        EXPECT_TRUE(Engine().AddTaskCopy(item));
        Engine().Start();
        EXPECT_TRUE(PumpUntil([&] { return m_wnd.DownloadOutcome(item.nID) != 0; }, 30000)) << "hung";
        EXPECT_TRUE(PumpUntil([&] { return Downloads().GetRunningCount() == 0; }, 30000)) << "worker hung";
        return m_wnd.DownloadOutcome(item.nID);
    }

    CString m_strSavedAppDir;
    std::string m_payload;
};

TEST_F(DownloadSafetyTest, PartialFileBelowTheProgramFolderIsResumed)
{
    WriteBytes(Package(), m_payload.substr(0, 50000));
    EXPECT_EQ(Run(SafeTask(1)), WM_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadBytes(Package()) == m_payload);
    ASSERT_EQ(RangeStarts().size(), 1u);
    EXPECT_EQ(RangeStarts()[0], 50000);
}

struct PLANT_CASE {
    const char* pszName;
    PLACE place;
    PLANT plant;
    // The box the failure shows begins so.
    const char16_t* pszBox;
};

void PrintTo(const PLANT_CASE& c, std::ostream* os) { *os << c.pszName; }

class PlantedTest : public DownloadSafetyTest, public ::testing::WithParamInterface<PLANT_CASE> {};

TEST_P(PlantedTest, IsRefusedAndNothingOutsideChanges)
{
    const PLANT_CASE& c = GetParam();
    const std::string place = PathOf(c.place);
    fs::create_directories(fs::path(place).parent_path());
    const bool bFolder = c.place != PLACE::Package;
    // A link points at something outside that exists (for a folder, a folder with a file in it),
    // a dangling one at a name outside that does not.
    const std::string target = m_tmp.Path(bFolder ? "outside/folder" : "outside/victim.bin");
    const std::string missing = m_tmp.Path("outside/missing");
    switch (c.plant) {
        case PLANT::Link: fs::create_symlink(target, place); break;
        case PLANT::DanglingLink: fs::create_symlink(missing, place); break;
        case PLANT::HardLink: fs::create_hard_link(target, place); break;
        case PLANT::Fifo: ASSERT_EQ(mkfifo(place.c_str(), 0644), 0); break;
        case PLANT::CharDevice:
            // The null device's numbers: whatever reaches it is lost, as the download would be.
            if (mknod(place.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                GTEST_SKIP() << "device nodes need privileges";
            break;
    }
    struct stat before;
    ASSERT_EQ(lstat(place.c_str(), &before), 0);
    const auto outside = Snapshot(m_tmp.Path("outside"));

    EXPECT_EQ(Run(SafeTask(1)), WM_DOWNLOAD_REMOVED);

    EXPECT_EQ(Snapshot(m_tmp.Path("outside")), outside);
    EXPECT_FALSE(Exists(missing));
    struct stat after;
    ASSERT_EQ(lstat(place.c_str(), &after), 0) << "the planted entry is left as it was";
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_GE(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText.Left(static_cast<int>(std::char_traits<char16_t>::length(c.pszBox))),
              CString(c.pszBox));
    // The refusal is in the log with the path it concerns.
    const CString strRecord = c.place == PLACE::Package ? u"Error--Package file " + CString::FromUtf8(place) + u" refused"
                                                        : CString(u"Create folder ");
    EXPECT_TRUE(vexa_test::WaitUntil([&] {
        return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(strRecord.GetString()) != std::u16string::npos;
    })) << strRecord.ToUtf8();
    // Pause and exit do not wait for anything.
    Engine().Stop(TRUE);
    EXPECT_EQ(Downloads().GetRunningCount(), 0);
}

const char16_t kFileBox[] = u"Create file ";
const char16_t kFolderBox[] = u"Create folder ";

const PLANT_CASE kPlantCases[] = {
    {"PackageLink", PLACE::Package, PLANT::Link, kFileBox},
    {"PackageDanglingLink", PLACE::Package, PLANT::DanglingLink, kFileBox},
    {"PackageHardLink", PLACE::Package, PLANT::HardLink, kFileBox},
    {"PackageFifo", PLACE::Package, PLANT::Fifo, kFileBox},
    {"PackageCharDevice", PLACE::Package, PLANT::CharDevice, kFileBox},
    {"AddressFolderLink", PLACE::AddressFolder, PLANT::Link, kFolderBox},
    {"AddressFolderDanglingLink", PLACE::AddressFolder, PLANT::DanglingLink, kFolderBox},
    {"AddressFolderFifo", PLACE::AddressFolder, PLANT::Fifo, kFolderBox},
    {"AddressFolderCharDevice", PLACE::AddressFolder, PLANT::CharDevice, kFolderBox},
    {"DownloadFolderLink", PLACE::DownloadFolder, PLANT::Link, kFolderBox},
    {"DownloadFolderDanglingLink", PLACE::DownloadFolder, PLANT::DanglingLink, kFolderBox},
    {"DownloadFolderFifo", PLACE::DownloadFolder, PLANT::Fifo, kFolderBox},
};

INSTANTIATE_TEST_SUITE_P(Places, PlantedTest, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PLANT_CASE>& info) { return info.param.pszName; });

// A folder of the download path that is a link further up (the serial number's folder) is
// refused as well: no piece below the program folder is followed.
TEST_F(DownloadSafetyTest, LinkAboveTheDownloadFolderIsRefused)
{
    fs::create_directories(m_tmp.Path("prog/acct"));
    fs::create_directories(m_tmp.Path("outside/folder/download"));
    fs::create_symlink(m_tmp.Path("outside/folder"), m_tmp.Path("prog/acct/SN1"));
    const auto outside = Snapshot(m_tmp.Path("outside"));
    EXPECT_EQ(Run(SafeTask(1)), WM_DOWNLOAD_REMOVED);
    EXPECT_EQ(Snapshot(m_tmp.Path("outside")), outside);
}

// The program's own folders hold the names it gave: the package's folder is looked up by its
// exact name, never by listing the download folder, so a folder that differs from it in letter
// case alone (among many other entries) is neither found nor written into, however full the
// download folder is.
TEST_F(DownloadSafetyTest, ThePackageFolderIsLookedUpByItsExactNameAlone)
{
    const std::string strAddress = fs::path(PathOf(PLACE::AddressFolder)).filename().string();
    std::string strOtherCase = strAddress;
    for (char& ch : strOtherCase)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(strOtherCase, strAddress);
    for (int i = 0; i < 300; ++i)
        fs::create_directories(Folder() + "entry" + std::to_string(i));
    fs::create_directories(Folder() + strOtherCase);
    EXPECT_EQ(Run(SafeTask(1)), WM_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadBytes(Package()) == m_payload);
    EXPECT_TRUE(fs::is_empty(Folder() + strOtherCase));
}

// A task of unknown size learns it from the server while the page asks for it: the worker's
// store and the page's read meet under the list's lock (a thread checker sees no race).
TEST_F(DownloadSafetyTest, SizeLearnedFromTheServerIsWhatThePageReads)
{
    HTTP_FAULT slow;
    slow.mode = HttpFault::Throttle;
    slow.chunkBytes = 10000;
    slow.delayMs = 20;
    m_server.SetFault("/pkg/app.bin", slow);
    UPDATE_ITEM item = SafeTask(1);
    item.nSize = 0;
    ASSERT_TRUE(Engine().AddTaskCopy(item));
    EXPECT_EQ(Engine().GetTaskSize(1), 0);
    Engine().Start();
    std::set<int> seen;
    EXPECT_TRUE(PumpUntil(
        [&] {
            seen.insert(Engine().GetTaskSize(1));
            return m_wnd.DownloadOutcome(1) != 0;
        },
        30000));
    EXPECT_EQ(m_wnd.DownloadOutcome(1), static_cast<UINT>(WM_DOWNLOAD_DONE));
    // Read while the body came in slowly.
    EXPECT_EQ(seen.count(kPackageSize), 1u);
    // -1: the task already left for an install that failed (its package is no archive).
    for (int nSize : seen)
        EXPECT_TRUE(nSize == 0 || nSize == kPackageSize || nSize == -1) << nSize;
}

// A worker that does not end (counted as running, as one stuck in a call that never comes back
// would be) no longer holds a stop with wait for ever: it returns at its bound, logged.
TEST_F(DownloadSafetyTest, StopWithWaitEndsAtItsBoundWhileAWorkerIsStuck)
{
    CDownLoadManger& downloads = Downloads();
    InterlockedIncrement(&downloads.m_nRunning);
    Engine().Stop(TRUE);
    EXPECT_TRUE(vexa_test::WaitUntil([&] {
        return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(u"workers still running after") !=
            std::u16string::npos;
    }));
    EXPECT_EQ(downloads.GetRunningCount(), 1);
    // The stuck worker comes back; the engine can then go.
    InterlockedDecrement(&downloads.m_nRunning);
}

}  // namespace
}  // namespace engine_test
