// A remembered password with letters beyond ASCII comes back as it was typed, whatever the
// language (and so the program code page) in force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/logindlg.h"
#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "support/window_layer_test.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::WriteBytes;

struct LANGUAGE_CASE {
    int nLanguage;  // index into LANGUAGE_TABLE
    const char* account;
    const char* password;
};

// Letters of several of the languages, each password at most 16 bytes as stored.
const LANGUAGE_CASE kCases[] = {
    {0, "anna", "päss"},           // English: code page 28591
    {3, "jörg", "grüße1"},         // Deutsch
    {2, "élodie", "çàéù"},         // Française
    {1, "nuño", "ñandú"},          // Español
    {8, "zofia", "zażółć"},        // Polski: 28592
    {7, "ivan", "пароль"},         // Русский: 1251
    {4, "wei", "密码12"},          // 中文(简体): 936
    {6, "yuki", "パスワ"},         // 日本の言語: 932
    {10, "minsu", "비밀번"},       // 한국의: 949
};

class LoginPasswordTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        m_savedAppPath = theApp.m_strAppPath;
        m_nSavedCodePage = g_nCodePage;
        m_nSavedLanguage = g_nLanguageIndex;
        std::filesystem::create_directories(m_folder.Path("app"));
        theApp.m_strAppPath = m_folder.WPath("app/");
        theApp.m_vecLogonInfo.clear();
        theApp.m_strClientVersion = u"V4.00";
    }
    void TearDown() override
    {
        theApp.m_strAppPath = m_savedAppPath;
        theApp.m_vecLogonInfo.clear();
        theApp.m_bNewLogon = 0;
        theApp.m_strAccount.Empty();
        theApp.m_strPassword.Empty();
        g_nCodePage = m_nSavedCodePage;
        g_nLanguageIndex = m_nSavedLanguage;
        vexa_test::CWindowLayerTest::TearDown();
    }
    static void UseLanguage(int nIndex)
    {
        g_nLanguageIndex = nIndex;
        g_nCodePage = LANGUAGE_TABLE[nIndex].nCodePage;
    }

    CTempFolder m_folder;
    CString m_savedAppPath;
    int m_nSavedCodePage = 0;
    int m_nSavedLanguage = 0;
    CMessageBoxRecorder m_boxes;
};

TEST_F(LoginPasswordTest, RememberedPasswordReadsBackAsTyped)
{
    for (const LANGUAGE_CASE& c : kCases) {
        SCOPED_TRACE(c.password);
        UseLanguage(c.nLanguage);
        const CString strAccount = CString::FromUtf8(c.account);
        const CString strPassword = CString::FromUtf8(c.password);
        theApp.m_vecLogonInfo.clear();
        {
            // Typed and logged in with "Rember Password" ticked ...
            CLoginDlg dlg;
            ASSERT_TRUE(dlg.Create(CLoginDlg::IDD));
            dlg.m_cmbAccount.SetWindowText(strAccount);
            dlg.m_editPassword.SetWindowText(strPassword);
            dlg.CheckDlgButton(CLoginDlg::IDC_REMEMBER, BST_CHECKED);
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_LOGIN, BN_CLICKED),
                            reinterpret_cast<LPARAM>(dlg.m_btnLogin.GetSafeHwnd()));
            PumpMessages();
            ASSERT_EQ(theApp.m_strPassword, strPassword);
        }
        // ... its block kept in the account's password file, as the exit does ...
        CString strFile;
        ASSERT_TRUE(theApp.GetPwdFilePath(strAccount, strFile));
        WriteBytes(strFile.ToUtf8(), std::string(theApp.m_szEncryptedPwd, sizeof theApp.m_szEncryptedPwd));
        // ... and offered again at the next start.
        CLoginDlg dlg;
        ASSERT_TRUE(dlg.Create(CLoginDlg::IDD));
        dlg.m_cmbAccount.SetCurSel(0);
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CLoginDlg::IDC_ACCOUNT, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dlg.m_cmbAccount.GetSafeHwnd()));
        CString strShown;
        dlg.m_editPassword.GetWindowText(strShown);
        EXPECT_EQ(strShown.ToUtf8(), c.password);
    }
}

}  // namespace
