// The client self-update at start: which staged program starts, which files remain, and that a
// staged client is never launched over and over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/core/process.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::Exists;
using vexa_app_test::WriteBytes;

// Stands in for process creation: it records every path it is asked to spawn and answers with the
// preset result, while Open always fails.
class CFakeLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString& strPath) override
    {
        started.push_back(strPath.ToUtf8());
        return result;
    }
    BOOL Open(const CString&) override { return FALSE; }
    std::vector<std::string> started;
    BOOL result = TRUE;
};

// Bit flags: BOTH is SETUP | MANAGER, so Prepare and AllStagedFilesRemain test each program with a
// bitwise AND.
enum STAGED { NONE = 0, SETUP = 1, MANAGER = 2, BOTH = 3 };

// One row of the decision table: the staged and installed version texts, which staged programs
// exist, what the launcher answers, and the expected outcome.
struct CASE {
    const char* name;
    const char16_t* staged;     // nullptr: no staged "Version.txt"
    const char16_t* installed;  // nullptr: no "Version.txt" beside the program
    int files;
    BOOL launcherResult;
    const char* startedName;  // "" when nothing is started
    bool endsWithZero;
    bool filesRemain;  // the staged files are all still there
};

class ClientUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = theApp.m_strAppPath;
        theApp.m_strAppPath = m_folder.WDir();
    }
    void TearDown() override { theApp.m_strAppPath = m_saved; }

    // The path of a file in the "Update Files" folder of the case at hand, so it follows m_pFolder
    // rather than the fixture's own folder.
    std::string Staged(const std::string& name) const { return m_pFolder->Path("Update Files/" + name); }

    void Prepare(const CASE& c)
    {
        // Points the application at the case's folder, not the fixture's, because DecisionTable
        // swaps m_pFolder for each row.
        theApp.m_strAppPath = m_pFolder->WDir();
        std::filesystem::create_directory(m_pFolder->Path("Update Files"));
        // An empty staged version: the file exists but names no version.
        if (c.staged)
            WriteIniValue(u"MANVERSION", *c.staged ? u"Version" : u"Other", *c.staged ? c.staged : u"x",
                          CString::FromUtf8(Staged("Version.txt")));
        // With a null installed version no "Version.txt" is written beside the program at all.
        if (c.installed)
            WriteIniValue(u"MANVERSION", u"Version", c.installed, m_pFolder->WPath("Version.txt"));
        if (c.files & SETUP)
            MakeProgram(Staged("Setup.exe"));
        if (c.files & MANAGER)
            MakeProgram(Staged("manager_pc.exe"));
    }
    // A shell script marked 0755, so the code under test sees a real executable regular file.
    static void MakeProgram(const std::string& path)
    {
        WriteBytes(path, "#!/bin/sh\nexit 0\n");
        chmod(path.c_str(), 0755);
    }
    // A staged file the case never created counts as remaining; for SETUP only "Version.txt" and
    // "Setup.exe" are checked.
    bool AllStagedFilesRemain(const CASE& c) const
    {
        bool remain = !c.staged || Exists(Staged("Version.txt"));
        if (c.files & SETUP)
            remain = remain && Exists(Staged("Setup.exe"));
        if (c.files & MANAGER)
            remain = remain && Exists(Staged("manager_pc.exe"));
        return remain;
    }
    // True only when none of the three possible staged files is left, which is what the rows that
    // expect deletion require.
    bool NoStagedFileRemains() const
    {
        return !Exists(Staged("Version.txt")) && !Exists(Staged("Setup.exe")) && !Exists(Staged("manager_pc.exe"));
    }

    CTempFolder m_folder;
    // Starts at the fixture's folder; DecisionTable points it at a per-row folder and sets it back
    // before that folder is destroyed.
    CTempFolder* m_pFolder = &m_folder;  // the program folder of the case at hand
    CString m_saved;
    CMessageBoxRecorder m_boxes;
};

TEST_F(ClientUpdateTest, DecisionTable)
{
    // The rows show that versions compare as text: "V10.00" is not newer than "V9.00" because '1'
    // sorts before '9', and "v4.00" is newer than "V4.10" because 'v' sorts after 'V'. When
    // Setup.exe and manager_pc.exe are both staged, Setup.exe is the one started.
    const CASE cases[] = {
        {"newer, both staged: Setup.exe", u"V4.10", u"V4.00", BOTH, TRUE, "Setup.exe", true, true},
        {"newer, only manager_pc.exe", u"V4.10", u"V4.00", MANAGER, TRUE, "manager_pc.exe", true, true},
        {"newer, no installer: nothing deleted", u"V4.10", u"V4.00", NONE, TRUE, "", false, true},
        {"V10.00 sorts before V9.00: deleted", u"V10.00", u"V9.00", BOTH, TRUE, "", false, false},
        {"equal: deleted", u"V4.00", u"V4.00", BOTH, TRUE, "", false, false},
        {"older: deleted", u"V3.00", u"V4.00", SETUP, TRUE, "", false, false},
        {"no installed version: newer", u"V4.10", nullptr, SETUP, TRUE, "Setup.exe", true, true},
        {"lower case sorts after upper", u"v4.00", u"V4.10", SETUP, TRUE, "Setup.exe", true, true},
        {"staged file without a version: deleted", u"", u"V4.00", SETUP, TRUE, "", false, false},
        {"no staged Version.txt: nothing happens", nullptr, u"V4.00", BOTH, TRUE, "", false, true},
        {"start fails: the program goes on", u"V4.10", u"V4.00", SETUP, FALSE, "Setup.exe", false, true},
    };
    for (const CASE& c : cases) {
        // A fresh temporary folder per row keeps one row's staged files from leaking into the
        // next.
        CTempFolder folder;
        m_pFolder = &folder;
        Prepare(c);
        CFakeLauncher launcher;
        launcher.result = c.launcherResult;
        {
            // The override lasts only for this block, so the fake launcher serves just this one
            // call.
            CProcessLauncherOverride use(&launcher);
            // TRUE only when a staged program was started and the launcher succeeded; in the
            // "start fails" row the launcher is still called but the result is FALSE.
            EXPECT_EQ(theApp.StartStagedClient(), c.endsWithZero ? TRUE : FALSE) << c.name;
        }
        // An empty startedName means no spawn is expected at all.
        if (*c.startedName) {
            ASSERT_EQ(launcher.started.size(), 1u) << c.name;
            EXPECT_EQ(launcher.started[0], Staged(c.startedName)) << c.name;
        } else {
            EXPECT_TRUE(launcher.started.empty()) << c.name;
        }
        if (c.filesRemain) {
            EXPECT_TRUE(AllStagedFilesRemain(c)) << c.name;
        } else {
            EXPECT_TRUE(NoStagedFileRemains()) << c.name;
        }
        // Set back before `folder` goes out of scope, so m_pFolder never points at a destroyed
        // folder.
        m_pFolder = &m_folder;
    }
    // No row may show a message box, not even the failing ones.
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(ClientUpdateTest, AStagedClientThatDidNotInstallIsNotLaunchedAgain)
{
    const CASE c = {"", u"V4.10", u"V4.00", SETUP, TRUE, "Setup.exe", true, true};
    Prepare(c);
    CFakeLauncher launcher;
    CProcessLauncherOverride use(&launcher);
    // The first start finds V4.10 staged over V4.00 installed and launches Setup.exe.
    ASSERT_TRUE(theApp.StartStagedClient());
    ASSERT_EQ(launcher.started.size(), 1u);

    // The installer ran but "Version.txt" beside the program still says V4.00.
    EXPECT_FALSE(theApp.StartStagedClient());
    // The third start finds nothing staged any more, and the launch count stays at one.
    EXPECT_FALSE(theApp.StartStagedClient());
    EXPECT_EQ(launcher.started.size(), 1u);
    EXPECT_TRUE(NoStagedFileRemains());
}

TEST_F(ClientUpdateTest, AnInstallerThatUpdatedTheVersionLeavesNothingStaged)
{
    const CASE c = {"", u"V4.10", u"V4.00", BOTH, TRUE, "Setup.exe", true, true};
    Prepare(c);
    CFakeLauncher launcher;
    CProcessLauncherOverride use(&launcher);
    ASSERT_TRUE(theApp.StartStagedClient());
    // Acts as the installer: the installed "Version.txt" now holds the staged version, so the next
    // start sees equal versions and deletes the staged files.
    WriteIniValue(u"MANVERSION", u"Version", u"V4.10", m_folder.WPath("Version.txt"));
    EXPECT_FALSE(theApp.StartStagedClient());
    EXPECT_TRUE(NoStagedFileRemains());
    EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(ClientUpdateTest, AFailedStartIsTriedAgainAtTheNextStart)
{
    const CASE c = {"", u"V4.10", u"V4.00", SETUP, TRUE, "Setup.exe", true, true};
    Prepare(c);
    CFakeLauncher launcher;
    launcher.result = FALSE;
    CProcessLauncherOverride use(&launcher);
    // A failed spawn leaves the staged files in place, so the next start tries again; the count of
    // two shows that both attempts reached the launcher.
    EXPECT_FALSE(theApp.StartStagedClient());
    launcher.result = TRUE;
    EXPECT_TRUE(theApp.StartStagedClient());
    EXPECT_EQ(launcher.started.size(), 2u);
}

TEST_F(ClientUpdateTest, OnlyARealExecutableFileIsStarted)
{
    // Each entry builds a "Setup.exe" that is not a plain executable regular file, and none of
    // them may be started.
    struct PROGRAM {
        const char* name;
        void (*make)(const std::string& path, const std::string& folder);
    } programs[] = {
        {"not executable",
         [](const std::string& p, const std::string&) {
             WriteBytes(p, "x");
             chmod(p.c_str(), 0644);
         }},
        {"symbolic link",
         [](const std::string& p, const std::string& folder) {
             // The link's target is a real executable, so only the link itself can be the reason
             // the start is refused.
             MakeProgram(folder + "/real.exe");
             std::filesystem::create_symlink(folder + "/real.exe", p);
         }},
        {"a folder", [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); }},
    };
    for (const PROGRAM& program : programs) {
        CTempFolder folder;
        theApp.m_strAppPath = folder.WDir();
        std::filesystem::create_directory(folder.Path("Update Files"));
        // No installed "Version.txt" exists, so the staged V9.99 counts as newer and only the
        // check on Setup.exe can stop the start.
        WriteIniValue(u"MANVERSION", u"Version", u"V9.99", folder.WPath("Update Files/Version.txt"));
        // folder.Path("") names the temporary folder itself, which is where the link target is
        // put.
        program.make(folder.Path("Update Files/Setup.exe"), folder.Path(""));
        CFakeLauncher launcher;
        CProcessLauncherOverride use(&launcher);
        EXPECT_FALSE(theApp.StartStagedClient()) << program.name;
        EXPECT_TRUE(launcher.started.empty()) << program.name;
    }
    // An "Update Files" that is a link to another folder is not trusted either.
    CTempFolder folder;
    CTempFolder elsewhere;
    theApp.m_strAppPath = folder.WDir();
    WriteIniValue(u"MANVERSION", u"Version", u"V9.99", elsewhere.WPath("Version.txt"));
    MakeProgram(elsewhere.Path("Setup.exe"));
    // Everything needed lives in `elsewhere`; only this directory link named "Update Files" joins
    // it to the program folder.
    std::filesystem::create_directory_symlink(elsewhere.Path(""), folder.Path("Update Files"));
    CFakeLauncher launcher;
    CProcessLauncherOverride use(&launcher);
    EXPECT_FALSE(theApp.StartStagedClient());
    EXPECT_TRUE(launcher.started.empty());
}

}  // namespace
