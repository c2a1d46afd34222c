// tagUSER_LOGIN_INFO: one remembered logon of "Update.ini".
#pragma once

#include "platform/core/cstring.h"

struct tagUSER_LOGIN_INFO {
    tagUSER_LOGIN_INFO() : nRememberPwd(0), nAutoLogin(0) {}
    tagUSER_LOGIN_INFO(const CString& account, int remember, int autoLogin)
        : strAccount(account), nRememberPwd(remember), nAutoLogin(autoLogin)
    {}

    CString strAccount;  // account name
    int nRememberPwd;    // 1: the password is remembered
    int nAutoLogin;      // state of the hidden auto-login box, only stored and restored
};
