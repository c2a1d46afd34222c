// Remembered logons: "Update.ini", the password files and the exit rules of SaveLogonInfo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/passwordcipher.h"
#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/core/file.h"
#include "platform/ui/msgbox.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::Exists;
using vexa_app_test::ReadBytes;
using vexa_app_test::WriteBytes;

// One remembered logon reduced to its comparable fields; operator== and the stream operator let
// EXPECT_EQ compare and print vectors of them.
struct ENTRY {
    std::string account;
    int remember;
    int autoLogin;
    bool operator==(const ENTRY& o) const
    {
        return account == o.account && remember == o.remember && autoLogin == o.autoLogin;
    }
};

std::ostream& operator<<(std::ostream& os, const ENTRY& e)
{
    return os << "(" << e.account << "," << e.remember << "," << e.autoLogin << ")";
}

class LogonTest : public ::testing::Test {
protected:
    // Every test starts with the application pointed at its own temporary folder, no logons, no
    // typed password and the waiting state.
    void SetUp() override
    {
        m_savedAppPath = theApp.m_strAppPath;
        m_savedConfig = theApp.m_strConfigFileName;
        theApp.m_strAppPath = m_folder.WDir();
        theApp.m_strConfigFileName = m_folder.WPath("Update.ini");
        theApp.m_vecLogonInfo.clear();
        theApp.m_nLoginState = LS_WAITING;
        theApp.m_bNewLogon = 0;
        theApp.m_strPassword.Empty();
    }
    void TearDown() override
    {
        theApp.m_strAppPath = m_savedAppPath;
        theApp.m_strConfigFileName = m_savedConfig;
        theApp.m_vecLogonInfo.clear();
        theApp.m_nLoginState = LS_WAITING;
        theApp.m_bNewLogon = 0;
    }

    // Replaces the global logon list with the given entries, keeping their order.
    static void SetList(const std::vector<ENTRY>& entries)
    {
        theApp.m_vecLogonInfo.clear();
        for (const ENTRY& e : entries)
            theApp.m_vecLogonInfo.emplace_back(CString::FromUtf8(e.account), e.remember, e.autoLogin);
    }
    // The reverse of SetList: copies the global list out as ENTRY values.
    static std::vector<ENTRY> List()
    {
        std::vector<ENTRY> out;
        for (const tagUSER_LOGIN_INFO& i : theApp.m_vecLogonInfo)
            out.push_back({i.strAccount.ToUtf8(), i.nRememberPwd, i.nAutoLogin});
        return out;
    }
    // What the login dialog's OK leaves behind.
    static void TypeLogon(const std::string& account, const std::string& password, int remember)
    {
        theApp.m_strAccount = CString::FromUtf8(account);
        theApp.m_strPassword = CString::FromUtf8(password);
        // The encrypted form is kept next to the plain text, as the dialog leaves it.
        theApp.EncryptPassword(password, theApp.m_szEncryptedPwd);
        // The typed account goes to the front, so any older entry for the same account stays
        // behind it; the decision table checks which of these copies SaveLogonInfo removes.
        theApp.m_vecLogonInfo.insert(theApp.m_vecLogonInfo.begin(),
                                     tagUSER_LOGIN_INFO(CString::FromUtf8(account), remember, 0));
        theApp.m_bNewLogon = 1;
    }
    // For "alice" this gives "alice_Update.pwd" in the program folder.
    std::string PwdFile(const std::string& account) const { return m_folder.Path(account + "_Update.pwd"); }
    std::string PasswordIn(const std::string& account)
    {
        const std::string bytes = ReadBytes(PwdFile(account));
        return theApp.DecryptPassword(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    std::vector<ENTRY> ReadBack()
    {
        // Cleared first, so the result shows only what the file holds.
        theApp.m_vecLogonInfo.clear();
        theApp.ReadConfigFile(theApp.m_strConfigFileName);
        return List();
    }

    CTempFolder m_folder;
    CMessageBoxRecorder m_boxes;
    CString m_savedAppPath;
    CString m_savedConfig;
};

TEST_F(LogonTest, UpdateIniIsWrittenAsTheGoldenFileAndReadBack)
{
    SetList({{"alice", 1, 0}, {"bob & co", 0, 1}});
    ASSERT_TRUE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
    // A byte-for-byte comparison with the golden file, so any change in layout or in how "&" is
    // escaped fails.
    EXPECT_EQ(ReadBytes(m_folder.Path("Update.ini")),
              ReadBytes(VEXA_TEST_SOURCE_DIR "/tests/app/data/update_ini_golden.xml"));
    EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"alice", 1, 0}, {"bob & co", 0, 1}}));

    struct stat st {};
    ASSERT_EQ(stat(m_folder.Path("Update.ini").c_str(), &st), 0);
    // Only the owner may read and write the written file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(LogonTest, AnEmptyListIsWrittenToo)
{
    ASSERT_TRUE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
    EXPECT_EQ(ReadBytes(m_folder.Path("Update.ini")),
              "<?xml version=\"1.0\" ?>\n<Config>\n    <LogonInfo />\n</Config>\n");
    EXPECT_TRUE(ReadBack().empty());
}

TEST_F(LogonTest, ValuesComeFromAttributesTextsOrNothing)
{
    // The expected values show the reader's rules: an attribute wins over the element's text,
    // leading digits are taken ("12x" gives 12, "x1" gives 0), an empty entry gives empty values,
    // a sibling with another tag name still counts, "-3" ends up as 0, and neither the root's name
    // nor elements before LogonInfo matter.
    WriteBytes(
        m_folder.Path("Update.ini"),
        "<?xml version=\"1.0\" ?>\n<AnyRoot><Other/><LogonInfo>"
        "<EveryAcount><Acount Acount=\"attr\">text</Acount><RemberPWD RemberPWD=\"1\">0</RemberPWD></EveryAcount>"
        "<EveryAcount><Acount>only text</Acount><RemberPWD>12x</RemberPWD><AutoLogin>x1</AutoLogin></EveryAcount>"
        "<EveryAcount/>"
        "<Stranger><Acount>next sibling</Acount><AutoLogin>-3</AutoLogin></Stranger>"
        "</LogonInfo></AnyRoot>");
    EXPECT_EQ(ReadBack(),
              (std::vector<ENTRY>{{"attr", 1, 0}, {"only text", 12, 0}, {"", 0, 0}, {"next sibling", 0, 0}}));
}

TEST_F(LogonTest, AccountsWithLettersBeyondAsciiRoundTrip)
{
    SetList({{"J\xc3\xb6rg \xe7\x8e\x8b", 1, 0}});
    ASSERT_TRUE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
    // Read and written again: the name must not grow by being converted twice.
    EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"J\xc3\xb6rg \xe7\x8e\x8b", 1, 0}}));
    // Writing a second time after the read must give the same name again.
    ASSERT_TRUE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
    EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"J\xc3\xb6rg \xe7\x8e\x8b", 1, 0}}));
}

TEST_F(LogonTest, UnreadableFilesGiveNoLogonsAndAreKeptAtTheNextSave)
{
    // Each content is paired with whether a backup holding the original bytes must be left beside
    // the new file; an empty file leaves no backup.
    struct CASE {
        const char* name;
        std::string content;
        bool kept;
    } cases[] = {
        {"damaged", "<?xml version=\"1.0\" ?>\n<Config><LogonInfo><EveryAcount><Acount>old</Acount>", true},
        {"foreign", "<?xml version=\"1.0\" ?>\n<Settings><Acount>old</Acount></Settings>\n", true},
        {"not XML", "Acount=old\r\nRemberPWD=1\r\n", true},
        {"empty", "", false},
    };
    for (const CASE& c : cases) {
        CTempFolder folder;
        theApp.m_strAppPath = folder.WDir();
        theApp.m_strConfigFileName = folder.WPath("Update.ini");
        WriteBytes(folder.Path("Update.ini"), c.content);

        theApp.m_vecLogonInfo.clear();
        theApp.ReadConfigFile(theApp.m_strConfigFileName);
        EXPECT_TRUE(theApp.m_vecLogonInfo.empty()) << c.name;

        TypeLogon("carol", "pw", 1);
        // An answered state, so SaveLogonInfo stores the typed logon.
        theApp.m_nLoginState = LS_LIST_RECEIVED;
        theApp.SaveLogonInfo();
        EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"carol", 1, 0}})) << c.name;

        std::vector<std::string> backups;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Dir())) {
            const std::string name = entry.path().filename().string();
            // A backup is any name that starts with "Update.ini." and ends in ".bak", whatever
            // lies between.
            if (name.rfind("Update.ini.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bak")
                backups.push_back(entry.path().string());
        }
        ASSERT_EQ(backups.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(ReadBytes(backups[0]), c.content) << c.name;
        }
    }
}

TEST_F(LogonTest, AFailedWriteOfUpdateIniIsReported)
{
    // A folder under the file's name makes the write fail.
    std::filesystem::create_directory(m_folder.Path("Update.ini"));
    SetList({{"alice", 1, 0}});
    EXPECT_FALSE(theApp.WriteConfigFile(theApp.m_strConfigFileName));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Update failed. Make sure your SD card is not full or write-protected?");
    EXPECT_EQ(m_boxes.Last().strCaption, u"Vexa Update");
    // The box has no owner window.
    EXPECT_EQ(m_boxes.Last().hWndOwner, nullptr);
}

// One row: the list and password files before the run, the typed logon, the server's answer, and
// the list and files expected after.
struct DECISION {
    const char* name;
    std::vector<ENTRY> before;          // remembered before this run
    std::vector<std::string> oldFiles;  // password files before this run (password "old")
    bool typed;                         // a logon typed in this run (always so in the program)
    std::string account;
    std::string password;
    int remember;
    int state;
    std::vector<ENTRY> after;
    // files[i] must hold passwords[i]; rows with an empty passwords list only check which files
    // exist.
    std::vector<std::string> files;  // password files after, with the password each holds
    std::vector<std::string> passwords;
};

TEST_F(LogonTest, SaveLogonInfoDecisionTable)
{
    // Twenty characters, more than the sixteen the "16 bytes" row keeps whole; such a password
    // gets no file and removes an older one.
    const std::string long20 = "twenty-characters-xy";
    // Rows in an unanswered or refused state (LS_PASSWORD_ERROR, LS_ACCOUNT_ERROR,
    // LS_SERIALS_RECEIVED, LS_WAITING) keep the files as they were and drop the typed front entry
    // unless it is the only one. LS_LIST_RECEIVED and LS_NO_FILES store the logon. After the front
    // entry, only the first later entry for the same account, compared with letter case, is
    // removed, even when no logon was typed.
    const DECISION cases[] = {
        {"first logon, answered, ticked",
         {},
         {},
         true,
         "alice",
         "pw1",
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}},
         {"alice"},
         {"pw1"}},
        {"first logon, no files for the serial number, ticked",
         {},
         {},
         true,
         "alice",
         "pw1",
         1,
         LS_NO_FILES,
         {{"alice", 1, 0}},
         {"alice"},
         {"pw1"}},
        {"first logon, refused: the only entry stays",
         {},
         {},
         true,
         "alice",
         "pw1",
         1,
         LS_PASSWORD_ERROR,
         {{"alice", 1, 0}},
         {},
         {}},
        {"known account, answered: once, in front, new flags",
         {{"bob", 0, 0}, {"alice", 0, 1}},
         {},
         true,
         "alice",
         "pw2",
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}, {"bob", 0, 0}},
         {"alice"},
         {"pw2"}},
        {"known account, refused: the older entry and its file stay",
         {{"alice", 1, 1}, {"bob", 0, 0}},
         {"alice"},
         true,
         "alice",
         "wrong",
         1,
         LS_ACCOUNT_ERROR,
         {{"alice", 1, 1}, {"bob", 0, 0}},
         {"alice"},
         {"old"}},
        {"answered, unticked: the file goes",
         {{"alice", 1, 0}},
         {"alice"},
         true,
         "alice",
         "pw",
         0,
         LS_LIST_RECEIVED,
         {{"alice", 0, 0}},
         {},
         {}},
        {"chooser still open counts as unanswered",
         {{"bob", 1, 0}},
         {"bob"},
         true,
         "alice",
         "pw",
         1,
         LS_SERIALS_RECEIVED,
         {{"bob", 1, 0}},
         {"bob"},
         {"old"}},
        {"no answer at all", {{"bob", 1, 0}}, {}, true, "alice", "pw", 1, LS_WAITING, {{"bob", 1, 0}}, {}, {}},
        {"two older entries: only the first goes",
         {{"alice", 0, 0}, {"bob", 0, 0}, {"alice", 1, 0}},
         {},
         true,
         "alice",
         "pw",
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}, {"bob", 0, 0}, {"alice", 1, 0}},
         {"alice"},
         {"pw"}},
        {"names compare with letter case",
         {{"Alice", 1, 0}},
         {},
         true,
         "alice",
         "pw",
         0,
         LS_LIST_RECEIVED,
         {{"alice", 0, 0}, {"Alice", 1, 0}},
         {},
         {}},
        {"no logon typed: duplicates still go",
         {{"alice", 1, 0}, {"alice", 0, 0}},
         {},
         false,
         "",
         "",
         0,
         LS_WAITING,
         {{"alice", 1, 0}},
         {},
         {}},
        {"16 bytes are remembered whole",
         {},
         {},
         true,
         "alice",
         "sixteen-chars-xy",
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}},
         {"alice"},
         {"sixteen-chars-xy"}},
        {"a longer password leaves no older remembered one behind",
         {{"alice", 1, 0}},
         {"alice"},
         true,
         "alice",
         long20,
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}},
         {},
         {}},
        {"a longer password is not remembered cut",
         {},
         {},
         true,
         "alice",
         long20,
         1,
         LS_LIST_RECEIVED,
         {{"alice", 1, 0}},
         {},
         {}},
        {"an account that is no file name gets no file",
         {},
         {},
         true,
         "../evil",
         "pw",
         1,
         LS_LIST_RECEIVED,
         {{"../evil", 1, 0}},
         {},
         {}},
    };
    for (const DECISION& c : cases) {
        CTempFolder folder;
        // The program folder is a subfolder, so the recursive scan of the whole temporary folder
        // also finds a password file written outside it, such as one for "../evil".
        std::filesystem::create_directory(folder.Path("app"));
        theApp.m_strAppPath = folder.WPath("app/");
        theApp.m_strConfigFileName = folder.WPath("app/Update.ini");
        theApp.m_bNewLogon = 0;
        SetList(c.before);
        for (const std::string& account : c.oldFiles) {
            // A whole cipher-sized block holding "old", written the same way the program writes a
            // password file.
            char block[CPasswordCipher::FILE_SIZE];
            theApp.EncryptPassword("old", block);
            WriteBytes(folder.Path("app/" + account + "_Update.pwd"), std::string(block, sizeof block));
        }
        if (c.typed)
            TypeLogon(c.account, c.password, c.remember);
        theApp.m_nLoginState = c.state;

        theApp.SaveLogonInfo();

        EXPECT_EQ(ReadBack(), c.after) << c.name;
        std::vector<std::string> files;
        // The scan covers the whole temporary folder, not just "app/"; every row expects at most
        // one file, so the iteration order does not matter.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Dir())) {
            const std::string name = entry.path().filename().string();
            if (name.find("_Update.pwd") != std::string::npos)
                files.push_back(name.substr(0, name.find("_Update.pwd")));
        }
        EXPECT_EQ(files, c.files) << c.name;
        for (size_t i = 0; i < c.files.size() && i < c.passwords.size(); ++i) {
            const std::string bytes = ReadBytes(folder.Path("app/" + c.files[i] + "_Update.pwd"));
            // Every stored file is exactly 50 bytes, whether the password has 3 or 16 characters.
            EXPECT_EQ(bytes.size(), 50u) << c.name;
            EXPECT_EQ(theApp.DecryptPassword(bytes.data(), static_cast<UINT>(bytes.size())), c.passwords[i]) << c.name;
            struct stat st {};
            stat(folder.Path("app/" + c.files[i] + "_Update.pwd").c_str(), &st);
            // The mode is checked only where no old file existed, so the file was newly created by
            // the save.
            if (c.oldFiles.empty()) {
                EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
            }
        }
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(LogonTest, AFailedPasswordWriteIsNotReportedAsSaved)
{
    // The new file cannot be put in place: its name is taken by a folder, which stays as it is.
    std::filesystem::create_directory(PwdFile("alice"));
    // A file inside the folder shows afterwards that the folder was neither removed nor replaced.
    WriteBytes(PwdFile("alice") + "/kept", "kept");
    TypeLogon("alice", "new", 1);
    theApp.m_nLoginState = LS_LIST_RECEIVED;

    theApp.SaveLogonInfo();

    // Exactly one message box reports the failed password write.
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Write to file failed ");
    EXPECT_EQ(ReadBytes(PwdFile("alice") + "/kept"), "kept");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Root()), {}), 2);
    // "Update.ini" is still written.
    EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"alice", 1, 0}}));
}

// Links planted in the program folder, each pointing at a victim file outside it: saving the
// logons replaces the names with files of their own and never writes through a link.
TEST_F(LogonTest, PlantedLinksNeverLeadTheSaveOutOfTheProgramFolder)
{
    struct LINK_CASE {
        const char* name;
        const char* link;  // name in the program folder
        bool remember;     // the password is to be remembered
        bool pwdReplaced;  // the password file holds the new password afterwards
    };
    // The "old fixed temporary names" rows place the link where a temporary file could be written.
    // In the "to be deleted" row the password is not remembered, so the link itself must go while
    // its target stays untouched.
    const LINK_CASE cases[] = {
        {"the password file's old fixed temporary name", "alice_Update.pwd.tmp", true, true},
        {"the password file itself", "alice_Update.pwd", true, true},
        {"the password file to be deleted", "alice_Update.pwd", false, false},
        {"the logon list's old fixed temporary name", "Update.ini.tmp", true, true},
        {"the logon list itself", "Update.ini", true, true},
    };
    const std::string victimBytes = "victim: nothing may change this\n";
    for (const LINK_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CTempFolder outside;
        CTempFolder app;
        const std::string victim = outside.Path("victim");
        WriteBytes(victim, victimBytes);
        // The victim is read-only; the mode check afterwards also shows that no permission change
        // went through the link.
        chmod(victim.c_str(), 0444);
        std::filesystem::create_symlink(victim, app.Path(c.link));
        theApp.m_strAppPath = app.WDir();
        theApp.m_strConfigFileName = app.WPath("Update.ini");
        theApp.m_vecLogonInfo.clear();
        TypeLogon("alice", "new", c.remember ? 1 : 0);
        theApp.m_nLoginState = LS_LIST_RECEIVED;

        theApp.SaveLogonInfo();

        EXPECT_EQ(ReadBytes(victim), victimBytes);
        struct stat st {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        // Afterwards "Update.ini" is a regular file, even when it started out as a link.
        EXPECT_FALSE(std::filesystem::is_symlink(app.Path("Update.ini")));
        EXPECT_EQ(ReadBack(), (std::vector<ENTRY>{{"alice", c.remember ? 1 : 0, 0}}));
        const std::string pwd = app.Path("alice_Update.pwd");
        if (c.pwdReplaced) {
            ASSERT_FALSE(std::filesystem::is_symlink(pwd));
            const std::string bytes = ReadBytes(pwd);
            EXPECT_EQ(theApp.DecryptPassword(bytes.data(), static_cast<UINT>(bytes.size())), "new");
            // lstat inspects the password file itself rather than anything it could point at.
            ASSERT_EQ(lstat(pwd.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            // symlink_status makes this false only when neither a file nor a dangling link is left
            // under the name.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pwd)));
        }
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(LogonTest, AppendToFileReportsAFailedWrite)
{
    const char data[] = "0123456789";
    // Opening /dev/full succeeds but every write to it fails for lack of space, which reaches the
    // write-error path and its message box.
    EXPECT_FALSE(theApp.AppendToFile(data, 10, u"/dev/full", CFile::modeWrite));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Write to file failed ");

    // The first call creates the file with 4 bytes and the next appends 3 more, giving "0123456";
    // the two calls after that use the overload that takes the path first and append 2 + 2 bytes,
    // giving "0123".
    EXPECT_TRUE(theApp.AppendToFile(data, 4, m_folder.WPath("a.bin"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(theApp.AppendToFile(data + 4, 3, m_folder.WPath("a.bin"), CFile::modeWrite));
    EXPECT_TRUE(theApp.AppendToFile(m_folder.WPath("b.bin"), data, 2));
    EXPECT_TRUE(theApp.AppendToFile(m_folder.WPath("b.bin"), data + 2, 2));
    EXPECT_EQ(ReadBytes(m_folder.Path("a.bin")), "0123456");
    EXPECT_EQ(ReadBytes(m_folder.Path("b.bin")), "0123");
    // A file in a folder that does not exist cannot be opened, and that also shows a box, which
    // makes two.
    EXPECT_FALSE(theApp.AppendToFile(data, 1, m_folder.WPath("missing/c.bin"), CFile::modeWrite));
    EXPECT_EQ(m_boxes.Count(), 2u);
}

TEST_F(LogonTest, AShortPasswordFileIsNeverReadPastItsEnd)
{
    // Five bytes, far shorter than a full password file.
    WriteBytes(PwdFile("alice"), "abcde");
    char* pBuffer = nullptr;
    UINT nLength = 0;
    ASSERT_TRUE(theApp.ReadFileToBuffer(CString::FromUtf8(PwdFile("alice")), &pBuffer, &nLength));
    EXPECT_EQ(nLength, 5u);
    // The buffer holds one byte past the data, set to NUL, so reading pBuffer[5] stays inside it.
    EXPECT_EQ(pBuffer[5], '\0');
    // Input this short decrypts to an empty password.
    EXPECT_EQ(theApp.DecryptPassword(pBuffer, nLength), "");
    delete[] pBuffer;

    EXPECT_FALSE(theApp.ReadFileToBuffer(m_folder.WPath("missing.pwd"), &pBuffer, &nLength));
    // On failure the out pointer is left null, so there is nothing to delete.
    EXPECT_EQ(pBuffer, nullptr);
}

TEST_F(LogonTest, PasswordFilePathsStayInTheProgramFolder)
{
    // Plain text with dots and spaces is allowed, including "..x", which is neither "." nor "..".
    // An empty name, "." and "..", any slash or backslash, and control characters such as newline
    // and tab are refused.
    struct CASE {
        const char16_t* account;
        bool allowed;
    } cases[] = {
        {u"alice", true}, {u"a.b c", true}, {u"..x", true},   {u"", false},     {u".", false},
        {u"..", false},   {u"a/b", false},  {u"a\\b", false}, {u"a\nb", false}, {u"tab\there", false},
    };
    for (const CASE& c : cases) {
        CString strPath;
        EXPECT_EQ(theApp.GetPwdFilePath(c.account, strPath), c.allowed ? TRUE : FALSE) << CString(c.account);
        if (c.allowed) {
            // The path is the program folder, then the account, then "_Update.pwd".
            EXPECT_EQ(strPath, m_folder.WDir() + c.account + u"_Update.pwd");
        } else {
            // On refusal the out path is left empty.
            EXPECT_TRUE(strPath.IsEmpty());
        }
    }
}

}  // namespace
