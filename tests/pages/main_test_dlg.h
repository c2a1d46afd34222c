// The main dialog for the tests of the main window and of the pages that call it.
#pragma once

#include <gtest/gtest.h>

#include "shown_main_dlg.h"

// A page reports to the main dialog throughout, so it is made nowhere else: any other parent
// is refused.
template <class PAGE>
void ExpectPageOnlyInTheMainDialog()
{
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, u"plain", WS_POPUP, 0, 0, 700, 420, nullptr, nullptr));
    PAGE page;
    EXPECT_FALSE(page.Create(&plain));
    EXPECT_EQ(page.GetSafeHwnd(), nullptr);
    plain.DestroyWindow();
}
