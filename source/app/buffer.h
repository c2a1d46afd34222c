// CBuffer: the first-in first-out byte queue behind the socket client's send and receive queues.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// Bytes are appended at the end and taken from the front. The allocation grows in
// 1024-byte granules and never shrinks, so removals only move the rest to the front.
//
// An append that cannot get memory (or whose total would not fit in an unsigned int)
// appends nothing and returns 0, leaving the queued bytes as they were.
class CBuffer {
public:
    CBuffer();
    virtual ~CBuffer();

    // The queue owns a raw allocation; CopyFrom is the way to copy one.
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    UINT Write(const BYTE* pData, UINT nSize);
    UINT Read(BYTE* pData, UINT nSize);
    UINT Delete(UINT nSize);
    void Clear();

    UINT GetDataSize() const;
    UINT GetAllocSize() const { return m_nAllocSize; }
    // NULL for a position past the queued bytes; the queue's end for a position equal to
    // their count.
    BYTE* GetData(UINT nPos = 0) const;

    UINT Insert(const BYTE* pData, UINT nSize);
    // The whole UTF-16 text, two bytes per character, little-endian as held in memory.
    UINT WriteString(const CString& str);
    UINT InsertString(const CString& str);
    // -1: nPos lies past the queued bytes; 0: not found (an empty text is never found);
    // else the offset just past the first match at or after nPos.
    int FindText(const char* pszText, UINT nPos = 0) const;
    void CopyFrom(const CBuffer& other);
    BOOL SaveToFile(const CString& strPath) const;

private:
    // Makes room for nMore further bytes; FALSE when that cannot be done.
    BOOL ReAllocateBuffer(UINT nMore);
    UINT RemoveFront(BYTE* pDest, UINT nSize);

    BYTE* m_pData;
    BYTE* m_pEnd;
    UINT m_nAllocSize;
};
