// The offered software item's life: an empty record at construction and destruction.
#include "listviewitem.h"

LISTVIEWITEM::LISTVIEWITEM() { Init(); }

LISTVIEWITEM::~LISTVIEWITEM() { Init(); }

void LISTVIEWITEM::Init()
{
    m_dwSize = 0;
    m_strDownLoadID.Empty();
    m_strVer.Empty();
    m_strPubDate.Empty();
    m_strLanguage.Empty();
    m_strStatus.Empty();
    m_strUrl.Empty();
    m_strTitle.Empty();
    m_bChecked = FALSE;
    m_strLocalFile.Empty();
    m_strFilePath.Empty();
    m_strMemo.Empty();
    m_pThread = nullptr;
    m_bComplete = FALSE;
}
