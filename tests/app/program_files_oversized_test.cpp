// The program's own files larger than a file of their kind can be (sparse 64 GiB files, cheap
// to make): each read fails the way damage fails it (no remembered logons, no password, the
// server settings as they were, no download list), nothing is read or thrown, the file stays,
// and the refusal reaches the program's log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/svrinfo.h"
#include "app_temp_folder.h"
#include "networkvexa_update.h"
#include "services/netlog.h"
#include "support/log_text.h"
#include "support/wait_until.h"

namespace {

using vexa_app_test::CTempFolder;

constexpr unsigned long long k64GiB = 64ull << 30;

class OversizedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsCreated());
        m_savedDownloadPath = theApp.m_strDownloadPath;
        theApp.m_strDownloadPath = m_folder.WDir();
    }
    void TearDown() override
    {
        theApp.m_fileDownloadList.Abort();
        theApp.m_strDownloadPath = m_savedDownloadPath;
        theApp.m_vecLogonInfo.clear();
    }
    // The file: text at its start, a hole after it up to the size.
    void Make(const std::string& name, const std::string& head, unsigned long long nSize)
    {
        vexa_app_test::WriteBytes(m_folder.Path(name), head);
        ASSERT_EQ(truncate(m_folder.Path(name).c_str(), static_cast<off_t>(nSize)), 0) << std::strerror(errno);
    }

    CTempFolder m_folder;
    CString m_savedDownloadPath;
};

TEST_F(OversizedFileTest, EachReadFailsAsForDamageAndTheLogSaysWhy)
{
    struct CASE {
        const char* label;
        const char* name;
        const char* head;
        std::function<bool(const CString& path)> failedAsDamaged;
    } cases[] = {
        {"logon list", "Update.ini", "<?xml version=\"1.0\"?><LogonList/>",
         [](const CString& path) {
             theApp.ReadConfigFile(path);
             return theApp.m_vecLogonInfo.empty();
         }},
        {"password file", "user_Update.pwd", "0123456789abcdef",
         [](const CString& path) {
             char* pBuffer = nullptr;
             UINT nLength = 0;
             const BOOL bRead = theApp.ReadFileToBuffer(path, &pBuffer, &nLength);
             delete[] pBuffer;
             return !bRead && pBuffer == nullptr;
         }},
        {"server settings", "SvrInfo.txt", "@SvrName@elsewhere$",
         [](const CString& path) {
             const CSvrInfo info(path);
             return info.GetSvrName().IsEmpty() && info.GetSvrPort() == 0;
         }},
        {"download list", "Download.txt", "1<Su>App<Su>2024<Su>en<Su>V1<Su>f<Su>done<Su><IT\n",
         [](const CString&) {
             theApp.m_fileDownloadList.Abort();
             return !theApp.LoadDownloadList();
         }},
    };
    theApp.m_strDownloadListFile = u"Download.txt";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        Make(c.name, c.head, k64GiB);
        const CString path = m_folder.WPath(c.name);
        bool bFailed = false;
        EXPECT_NO_THROW(bFailed = c.failedAsDamaged(path));
        EXPECT_TRUE(bFailed);
        EXPECT_EQ(std::filesystem::file_size(m_folder.Path(c.name)), k64GiB) << "the file stays as it was";
        const std::u16string strRecord = u"Refused to read " + path.str();
        EXPECT_TRUE(vexa_test::WaitUntil([&] {
            return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(strRecord) != std::u16string::npos;
        })) << "no log record for "
            << path.ToUtf8();
        theApp.m_fileDownloadList.Abort();
        std::filesystem::remove(m_folder.Path(c.name));
    }
}

}  // namespace
