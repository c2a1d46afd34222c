// The global objects' order, seen from a copy of this test program run in a program folder of
// its own: the language is chosen before the first text lookup, and the log outlives theApp.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app_temp_folder.h"
#include "networkvexa_update.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/texttable_writer.h"

namespace {

namespace fs = std::filesystem;
using vexa_app_test::CTempFolder;
using vexa_app_test::ReadBytes;

// Runs only in the copy: reports what the globals set up before main.
TEST(GlobalsProbe, Run)
{
    if (!getenv("VEXA_GLOBALS_PROBE"))
        GTEST_SKIP() << "runs in the copied program only";
    std::printf("language=%d\n", g_nLanguageIndex);
    std::printf("version=%s|\n", theApp.m_strClientVersion.ToUtf8().c_str());
    CMessageBoxRecorder boxes;
    AfxMessageBox(u"probe", MB_OK);
    std::printf("caption=%s\n", boxes.Last().strCaption.ToUtf8().c_str());
    std::fflush(stdout);
}

std::string RunCopy(const std::string& program, const std::string& strEnv = "VEXA_GLOBALS_PROBE=1")
{
    const std::string command =
        "env " + strEnv + " QT_QPA_PLATFORM=offscreen '" + program + "' --gtest_filter=GlobalsProbe.Run 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
            output.append(buf, n);
        pclose(pipe);
    }
    return output;
}

std::string Utf16Le(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(GlobalsTest, TheLanguageIsChosenFirstAndAProgramThatNeverStartedWritesNoLog)
{
    CTempFolder folder;
    const std::string program = folder.Path("VexaUpdate");
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", u"Deutsch", folder.WPath("Setup.ini")));
    fs::create_directory(folder.Path("language"));
    vexa::test::CTextTableWriter german;
    german.AddText(vexa::test::TextId(2, 0x47), "Vexa Aktualisierung");
    ASSERT_TRUE(german.WriteFile(folder.Path("language/de_text.tab")));

    const std::string output = RunCopy(program);
    EXPECT_NE(output.find("language=3"), std::string::npos) << output;
    EXPECT_NE(output.find("caption=Vexa Aktualisierung"), std::string::npos) << output;

    // The copy never ran the start-up (the single-instance test sees the record of one that did).
    if (fs::exists(folder.Path("Log"))) {
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path("Log")))
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
}

TEST(GlobalsTest, TheClientVersionComesFromVersionTxtBesideTheProgram)
{
    CTempFolder folder;
    const std::string program = folder.Path("VexaUpdate");
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_all);
    struct CASE {
        const char* name;
        const char* content;  // nullptr: no file
        const char* version;
    } cases[] = {
        {"no file", nullptr, "V4.00"},
        {"version given", "[MANVERSION]\r\nVersion=V4.12\r\n", "V4.12"},
        {"key missing", "[MANVERSION]\r\nOther=V4.12\r\n", "V4.00"},
        {"empty value", "[MANVERSION]\r\nVersion=\r\n", "V4.00"},
        {"other section", "[OTHER]\r\nVersion=V4.12\r\n", "V4.00"},
    };
    for (const CASE& c : cases) {
        fs::remove(folder.Path("Version.txt"));
        if (c.content)
            vexa_app_test::WriteBytes(folder.Path("Version.txt"), Utf16Le(c.content));
        const std::string output = RunCopy(program);
        EXPECT_NE(output.find(std::string("version=") + c.version + "|"), std::string::npos) << c.name << output;
    }
}

// A test process, this one run as it is from the build tree, leaves nothing in the temporary
// folder: its log folder goes at its end, and the application object's last record (written
// while the globals are destroyed, after the tests) does not make it again.
TEST(GlobalsTest, ATestProcessLeavesNothingInTheTemporaryFolder)
{
    CTempFolder folder;
    const std::string tmp = folder.Path("tmp");
    fs::create_directory(tmp);
    const std::string output =
        RunCopy(fs::read_symlink("/proc/self/exe").string(), "-u VEXA_TEST_PROCESS_DIR TMPDIR='" + tmp + "'");
    std::string left;
    for (const auto& entry : fs::directory_iterator(tmp))
        left += entry.path().filename().string() + " ";
    EXPECT_EQ(left, "") << output;
}

}  // namespace
