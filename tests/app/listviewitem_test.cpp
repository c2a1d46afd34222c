// The offered software item: its empty state and deletion through DeleteItem.
#include "listviewitem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

void ExpectEmpty(const LISTVIEWITEM& item)
{
    EXPECT_EQ(item.m_dwSize, 0u);
    for (const CString* s :
         {&item.m_strDownLoadID, &item.m_strVer, &item.m_strPubDate, &item.m_strLanguage, &item.m_strStatus,
          &item.m_strUrl, &item.m_strTitle, &item.m_strLocalFile, &item.m_strFilePath, &item.m_strMemo})
        EXPECT_TRUE(s->IsEmpty());
    EXPECT_FALSE(item.m_bChecked);
    EXPECT_FALSE(item.m_bComplete);
    EXPECT_EQ(item.m_pThread, nullptr);
}

TEST(ListViewItemTest, ANewItemIsEmpty) { ExpectEmpty(LISTVIEWITEM()); }

TEST(ListViewItemTest, InitEmptiesAFilledItem)
{
    LISTVIEWITEM item;
    item.m_dwSize = 1234;
    item.m_strVer = u"V1.00";
    item.m_strTitle = u"Make";
    item.m_strStatus = u"not download";
    item.m_strUrl = u"http://127.0.0.1/upfile/a.zip";
    item.m_bChecked = TRUE;
    item.m_bComplete = TRUE;
    item.Init();
    ExpectEmpty(item);
}

TEST(ListViewItemTest, DeleteItemDeletesEveryRecordAndSkipsNull)
{
    // Run under the address sanitizer, a missed or double delete shows up as a failure.
    std::vector<PLISTVIEWITEM> items = {new LISTVIEWITEM, nullptr, new LISTVIEWITEM};
    items[0]->m_strTitle = u"first";
    std::for_each(items.begin(), items.end(), DeleteItem());
    items.clear();
    EXPECT_TRUE(items.empty());
}

}  // namespace
