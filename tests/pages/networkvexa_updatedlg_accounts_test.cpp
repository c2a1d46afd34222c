// The account and password that the server's "<SR>" and "<AC>" replies carry are read back as
// the login sent them, whatever the language's code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "services/codepage.h"
#include "support/window_layer_test.h"

namespace {

// Saves the global code page and language index that each case overwrites, and puts them back,
// with the account and password cleared, before the base teardown.
class ReplyAccountTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_nSavedCodePage = g_nCodePage;
        m_nSavedLanguage = g_nLanguageIndex;
    }
    void TearDown() override
    {
        g_nCodePage = m_nSavedCodePage;
        g_nLanguageIndex = m_nSavedLanguage;
        theApp.m_strAccount.Empty();
        theApp.m_strPassword.Empty();
        CWindowLayerTest::TearDown();
    }
    // As the login sends them, and as the socket hands a reply over (one zero byte after it).
    static std::string Sent(const CString& str)
    {
        std::string out;
        // Encodes with the current g_nCodePage, so the bytes are those the dispatcher decodes
        // under the same setting.
        CStringToMultiByte(str, out);
        return out;
    }
    static void Dispatch(CNetWorkVexa_UpdateDlg& dlg, const std::string& payload)
    {
        std::vector<char> block(payload.begin(), payload.end());
        // The block's size includes this zero byte, as the socket hands a reply over.
        block.push_back('\0');
        dlg.DispatchServerReply(block.data(), static_cast<int>(block.size()));
    }

    int m_nSavedCodePage = 0;
    int m_nSavedLanguage = 0;
};

TEST_F(ReplyAccountTest, AccountAndPasswordKeepTheirLetters)
{
    const struct {
        int nLanguage;
        const char* account;
        const char* password;
    } cases[] = {
        {0, "jörg", "päss"},      {3, "müller", "grüße"},  {8, "zofia", "zażółć"},
        {7, "иван", "пароль"},    {4, "王伟", "密码"},      {6, "ゆき", "パス"},
        {10, "민수", "비밀"},
    };
    CNetWorkVexa_UpdateDlg dlg;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        g_nLanguageIndex = c.nLanguage;
        // The code page comes from the case's language entry, so encoding and decoding use the
        // same table for that script.
        g_nCodePage = LANGUAGE_TABLE[c.nLanguage].nCodePage;
        const CString strAccount = CString::FromUtf8(c.account);
        const CString strPassword = CString::FromUtf8(c.password);
        // Reset before each reply: if the reply set nothing, the check sees "tester" and fails,
        // rather than passing on the previous case's value.
        theApp.m_strAccount = u"tester";
        theApp.m_strPassword = u"s3cret";
        Dispatch(dlg, "<SR><AS>" + Sent(strAccount) + "<AE><PS>" + Sent(strPassword) + "<PE>");
        EXPECT_EQ(theApp.m_strAccount.ToUtf8(), c.account);
        EXPECT_EQ(theApp.m_strPassword.ToUtf8(), c.password);
        // The "<AC>" reply carries only the account, so only the account is reset before it.
        theApp.m_strAccount = u"tester";
        Dispatch(dlg, "<AC>" + Sent(strAccount));
        EXPECT_EQ(theApp.m_strAccount.ToUtf8(), c.account);
    }
}

}  // namespace
