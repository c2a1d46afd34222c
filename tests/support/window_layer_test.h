// The fixture of the window-layer tests: the layer is started for each test and ended after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/combobox.h"
#include "platform/ui/xprocess.h"
#include "support/temp_folder.h"

namespace vexa_test {

class CWindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Windows published for other processes go to a folder of this test alone.
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
        SetRuntimeFolder(CString::FromUtf8(m_dir));
        AfxWinInit();
    }
    void TearDown() override
    {
        AfxWinTerm();
        SetRuntimeFolder(CString());
    }

    // The entries of a combo box, in order.
    static std::vector<CString> ComboEntries(CComboBox& combo)
    {
        std::vector<CString> entries;
        for (int i = 0; i < combo.GetCount(); ++i) {
            CString text;
            combo.GetLBText(i, text);
            entries.push_back(text);
        }
        return entries;
    }

    CTempFolder m_tmp{"vexa_ui"};
    std::string m_dir;
};

}  // namespace vexa_test
