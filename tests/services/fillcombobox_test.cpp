/*
 * Checks FillComboBox on a real drop-down list combo box that is a child of a hidden popup host
 * window. Before each call a stale entry is added, and afterwards the test checks the returned
 * index, the item count, the current selection and that the stale entry is gone. The fixture gives
 * each test its own temporary runtime folder and starts the UI layer before the windows are made.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/xprocess.h"
#include "services/public.h"

namespace {

class FillComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-fill-combo-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the buffer in place, so tmpl then holds the real folder
        // name. A null result stops SetUp before any window is made.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        SetRuntimeFolder(CString::FromUtf8(m_dir));
        AfxWinInit();
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
        ASSERT_TRUE(m_combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 200), &m_host, 7));
    }
    void TearDown() override
    {
        // The host window, and with it its child combo box, is destroyed before AfxWinTerm. This
        // is the reverse of the order in SetUp.
        m_host.DestroyWindow();
        AfxWinTerm();
        SetRuntimeFolder(CString());
        std::filesystem::remove_all(m_dir);
    }
    CWnd m_host;
    CComboBox m_combo;
    std::string m_dir;
};

TEST_F(FillComboBoxTest, SelectsTheLastEqualItemElseTheFirst)
{
    struct Case {
        const char* name;
        std::vector<CString> items;
        CString select;
        int wantSel;
    };
    const Case cases[] = {
        {"two equal items: the second wins", {u"E", u"F", u"F"}, u"F", 2},
        {"no equal item: the first", {u"E", u"F"}, u"G", 0},
        {"equality is case-sensitive", {u"E", u"f"}, u"F", 0},
        {"empty text selects the first", {u"E", u"F"}, u"", 0},
    };
    for (const auto& c : cases) {
        // The stale entry is added on every pass, so the count and first-item checks show that
        // each call clears the list before filling it.
        m_combo.AddString(u"stale");
        EXPECT_EQ(FillComboBox(&m_combo, c.items, c.select), c.wantSel) << c.name;
        EXPECT_EQ(m_combo.GetCount(), static_cast<int>(c.items.size())) << c.name;
        EXPECT_EQ(m_combo.GetCurSel(), c.wantSel) << c.name;
        CString first;
        m_combo.GetLBText(0, first);
        EXPECT_EQ(first, c.items[0]) << c.name << ": old entries are removed first";
    }
}

TEST_F(FillComboBoxTest, AnEmptyListSelectsNothing)
{
    m_combo.AddString(u"stale");
    m_combo.SetCurSel(0);
    // An empty list still returns 0, yet leaves no item selected.
    EXPECT_EQ(FillComboBox(&m_combo, {}, u"x"), 0);
    EXPECT_EQ(m_combo.GetCount(), 0);
    EXPECT_EQ(m_combo.GetCurSel(), CB_ERR);
}

}  // namespace
