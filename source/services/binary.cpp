// CBinary: a short, copy-on-write byte string; it carries text ids and text-table pieces.
#include "services/binary.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

// One process-wide failure code for the CBinary operations, written by Fail and by SetAt in this
// file; zero means no code is set.
short g_nLastErrorCode = 0;

// Always returns FALSE, so a BOOL function can store a code and report failure in a single return
// statement.
BOOL SetLastErrorCode(short nCode)
{
    g_nLastErrorCode = nCode;
    return FALSE;
}

short GetLastErrorCode() { return g_nLastErrorCode; }
void ClearLastErrorCode() { g_nLastErrorCode = 0; }
BOOL IsLastErrorCode(short nCode) { return g_nLastErrorCode == nCode; }
BOOL HasLastErrorCode() { return g_nLastErrorCode != 0; }

namespace {

// Rounding up may pass the 16-bit limit (32761 rounded to 8 is 32768), so the result is capped.
short RoundUp(int nSize, int nStep, int nMax = BINARY_MAX_SIZE)
{
    // A step below 1 counts as 1, which keeps the division from dividing by zero; nSize 13 with
    // step 8 gives 16, and nSize 0 gives 0.
    if (nStep < 1)
        nStep = 1;
    const int n = (nSize + nStep - 1) / nStep * nStep;
    return static_cast<short>(std::min(n, nMax));
}

BINARY_ERROR Fail(BINARY_ERROR status)
{
    SetLastErrorCode(status);
    return status;
}

// The sign of a memcmp result: the raw difference does not always fit 16 bits.
short Sign(int n) { return static_cast<short>(n < 0 ? -1 : (n > 0 ? 1 : 0)); }

}  // namespace

CBinary::CBinary() : m_pBlock(nullptr) {}

CBinary::CBinary(const BYTE* pData, short nLength) : m_pBlock(nullptr) { Append(pData, nLength); }

CBinary::CBinary(const char* pData, short nLength) : m_pBlock(nullptr)
{
    Append(reinterpret_cast<const BYTE*>(pData), nLength);
}

// A copy shares the other string's block and only raises its count; the bytes are copied later, by
// Reserve, when one holder changes them.
CBinary::CBinary(const CBinary& other) : m_pBlock(other.m_pBlock)
{
    if (m_pBlock)
        ++m_pBlock->nRefs;
}

CBinary::~CBinary() { Release(); }

void CBinary::Release()
{
    if (!m_pBlock)
        return;
    // The last holder frees the bytes and the block; any other holder only loses one reference.
    if (--m_pBlock->nRefs <= 0) {
        delete[] m_pBlock->pData;
        delete m_pBlock;
    }
    m_pBlock = nullptr;
}

CBinary& CBinary::operator=(const CBinary& other)
{
    // The same block covers self-assignment and two copies of one string; without this check
    // Release could free a block whose count is 1 before the count is raised again.
    if (m_pBlock == other.m_pBlock)
        return *this;
    Release();
    m_pBlock = other.m_pBlock;
    if (m_pBlock)
        ++m_pBlock->nRefs;
    return *this;
}

short CBinary::GetSize() const { return m_pBlock ? m_pBlock->nLength : 0; }

BYTE* CBinary::GetData() const { return m_pBlock ? m_pBlock->pData : nullptr; }

short CBinary::GetCapacity() const { return m_pBlock ? m_pBlock->nCapacity : 0; }

short CBinary::GetRefCount() const { return m_pBlock ? m_pBlock->nRefs : 0; }

BYTE CBinary::GetAt(short iPosition) const
{
    // An empty string answers 0 for any position before the asserts run, so reading from it never
    // trips them.
    if (GetSize() < 1)
        return 0;
    assert(iPosition >= 0 && "iPosition>=0");
    assert(iPosition < GetSize() && "iPosition<GetSize()");
    if (iPosition < 0 || iPosition >= GetSize())
        return 0;
    return m_pBlock->pData[iPosition];
}

BOOL CBinary::IsEmpty() const { return !m_pBlock || m_pBlock->nLength < 1; }

// Three cases: no block yet (one is made with a rounded capacity), a block held only here (grown
// in place when too small), and a shared block (copied into a new block held only here, the
// copy-on-write step). On an existing block, an nSize below 1 means its current length, which
// SetAt and RemoveAt use to get a private block before they write.
BINARY_ERROR CBinary::Reserve(int nSize)
{
    if (!m_pBlock) {
        if (nSize < 1)
            return BINARY_OK;
        BLOCK* pBlock = new (std::nothrow) BLOCK;
        if (!pBlock)
            return Fail(BINARY_NO_MEMORY);
        // The capacity rounds up to 8, so Reserve(13) gives a 16-byte buffer.
        const short nCapacity = RoundUp(nSize, 8);
        pBlock->pData = new (std::nothrow) BYTE[nCapacity];
        if (!pBlock->pData) {
            delete pBlock;
            return Fail(BINARY_NO_MEMORY);
        }
        pBlock->nLength = 0;
        pBlock->nCapacity = nCapacity;
        // The growth step stays 8 until SetCapacity changes it.
        pBlock->nGrowBy = 8;
        pBlock->nRefs = 1;
        m_pBlock = pBlock;
        return BINARY_OK;
    }
    if (nSize < 1)
        nSize = m_pBlock->nLength;
    if (m_pBlock->nRefs <= 1) {
        if (m_pBlock->nCapacity >= nSize)
            return BINARY_OK;
        // Growth rounds to the block's step: with step 8 and capacity 16, Reserve(17) makes 24
        // bytes, and the old bytes are moved over before the old buffer is freed.
        const short nCapacity = RoundUp(nSize, m_pBlock->nGrowBy);
        BYTE* pData = new (std::nothrow) BYTE[nCapacity];
        if (!pData)
            return Fail(BINARY_NO_MEMORY);
        if (m_pBlock->nLength > 0)
            memcpy(pData, m_pBlock->pData, static_cast<size_t>(m_pBlock->nLength));
        delete[] m_pBlock->pData;
        m_pBlock->pData = pData;
        m_pBlock->nCapacity = nCapacity;
        return BINARY_OK;
    }
    BLOCK* pBlock = new (std::nothrow) BLOCK;
    if (!pBlock)
        return Fail(BINARY_NO_MEMORY);
    // The private copy keeps at least the shared block's capacity, so a detach never shrinks the
    // room.
    const short nCapacity = std::max(m_pBlock->nCapacity, RoundUp(nSize, m_pBlock->nGrowBy));
    // At least one byte is allocated when the computed capacity is zero.
    pBlock->pData = new (std::nothrow) BYTE[nCapacity > 0 ? nCapacity : 1];
    if (!pBlock->pData) {
        delete pBlock;
        return Fail(BINARY_NO_MEMORY);
    }
    if (m_pBlock->nLength > 0)
        memcpy(pBlock->pData, m_pBlock->pData, static_cast<size_t>(m_pBlock->nLength));
    pBlock->nLength = m_pBlock->nLength;
    pBlock->nCapacity = nCapacity;
    pBlock->nGrowBy = m_pBlock->nGrowBy;
    pBlock->nRefs = 1;
    // The shared block loses this holder but stays alive for the others, which still see the old
    // bytes.
    --m_pBlock->nRefs;
    m_pBlock = pBlock;
    return BINARY_OK;
}

// A negative length, or a null source with a nonzero length, fails; zero bytes succeed without
// change. Appending a string to itself, such as "ab" to "ab", gives "abab" through the own-bytes
// path below.
BINARY_ERROR CBinary::Append(const BYTE* pData, short nLength)
{
    if (nLength < 0)
        return Fail(BINARY_BAD_ARGUMENT);
    if (nLength == 0)
        return BINARY_OK;
    if (!pData)
        return Fail(BINARY_BAD_ARGUMENT);
    const int nOld = GetSize();
    // Refused rather than wrapped: the 16-bit length cannot hold the result.
    if (nOld + nLength > BINARY_MAX_SIZE)
        return Fail(BINARY_BAD_ARGUMENT);
    // The source may lie inside our own block, which Reserve can free or leave behind.
    const bool bOwnBytes = m_pBlock && pData >= m_pBlock->pData && pData < m_pBlock->pData + m_pBlock->nCapacity;
    const size_t nOffset = bOwnBytes ? static_cast<size_t>(pData - m_pBlock->pData) : 0;
    BLOCK* pOldBlock = m_pBlock;
    if (bOwnBytes)
        ++pOldBlock->nRefs;  // keeps the source alive across Reserve
    // With the extra reference the old block counts as shared, so Reserve builds a new block
    // instead of freeing this one, and the source is then read from the old block at the same
    // offset.
    const BINARY_ERROR status = Reserve(nOld + nLength);
    if (status == BINARY_OK) {
        const BYTE* pSource = bOwnBytes ? pOldBlock->pData + nOffset : pData;
        memmove(m_pBlock->pData + nOld, pSource, static_cast<size_t>(nLength));
        m_pBlock->nLength = static_cast<short>(nOld + nLength);
    }
    // The extra reference is dropped; when it was the last one, the old block is freed here in the
    // same way Release does it.
    if (bOwnBytes) {
        if (--pOldBlock->nRefs <= 0) {
            delete[] pOldBlock->pData;
            delete pOldBlock;
        }
    }
    return status;
}

BINARY_ERROR CBinary::Append(BYTE byte) { return Append(&byte, 1); }

BINARY_ERROR CBinary::Append(const CBinary& other) { return Append(other.GetData(), other.GetSize()); }

// A sole holder keeps its buffer and only sets the length to 0; a shared block is left to its
// other holders, and this string goes back to having no block.
void CBinary::Empty()
{
    if (!m_pBlock)
        return;
    if (m_pBlock->nRefs <= 1)
        m_pBlock->nLength = 0;
    else
        Release();
}

BOOL CBinary::SetData(const BYTE* pData, short nLength)
{
    Empty();
    Append(pData, nLength);
    return TRUE;
}

// The common bytes decide first; when they are equal the shorter string is less, so "ab" against
// "abc" gives -1 and "b" against "abc" gives 1.
short CBinary::Compare(const CBinary& other) const
{
    const short nThis = GetSize();
    const short nOther = other.GetSize();
    const short n = std::min(nThis, nOther);
    if (n > 0) {
        const int r = memcmp(GetData(), other.GetData(), static_cast<size_t>(n));
        if (r != 0)
            return Sign(r);
    }
    return Sign(nThis - nOther);
}

// Returns 0 only when the first iLengthToCompare bytes equal pData and the string is at least that
// long; a string that matches but is too short, such as "ab" against "abc" with length 3, gives
// -1, and a zero length gives 0.
short CBinary::StartsWith(const BYTE* pData, short iLengthToCompare) const
{
    assert(iLengthToCompare >= 0 && "iLengthToCompare >= 0");
    if (iLengthToCompare < 0)
        return -1;
    const short n = std::min(iLengthToCompare, GetSize());
    if (n > 0) {
        // A null pattern with bytes left to compare counts as less than this string.
        if (!pData)
            return 1;
        const int r = memcmp(GetData(), pData, static_cast<size_t>(n));
        if (r != 0)
            return Sign(r);
    }
    return iLengthToCompare <= GetSize() ? 0 : -1;
}

CBinary CBinary::operator+(const CBinary& other) const
{
    CBinary result(*this);
    result.Append(other);
    return result;
}

CBinary CBinary::operator+(BYTE byte) const
{
    CBinary result(*this);
    result.Append(byte);
    return result;
}

// The status is stored even when it is BINARY_OK, which clears an earlier code; writing the byte
// that is already there changes nothing and does not detach a shared block.
BINARY_ERROR CBinary::SetAt(short iPosition, BYTE byte)
{
    BINARY_ERROR status = BINARY_OK;
    if (iPosition < 0 || iPosition >= GetSize())
        status = BINARY_BAD_POSITION;
    else if (m_pBlock->pData[iPosition] != byte) {
        status = Reserve(-1);
        if (status == BINARY_OK)
            m_pBlock->pData[iPosition] = byte;
    }
    SetLastErrorCode(status);
    return status;
}

BINARY_ERROR CBinary::SetCapacity(short nCapacity, short nGrowBy)
{
    if (nCapacity < 1 || nGrowBy < 1)
        return Fail(BINARY_BAD_ARGUMENT);
    const BINARY_ERROR status = Reserve(nCapacity);
    if (status != BINARY_OK)
        return status;
    // The step is at least 4, is rounded to a multiple of 4 and is capped at 32764, so a step of 5
    // becomes 8.
    m_pBlock->nGrowBy = RoundUp(std::max<int>(nGrowBy, 4), 4, 32764);
    return BINARY_OK;
}

// Shrinks a sole holder's buffer to the length rounded up to 4, so length 5 in 16 bytes ends in 8
// bytes; an empty string releases its block, and a shared block is left as it is.
void CBinary::FreeExtra()
{
    if (!m_pBlock || m_pBlock->nRefs > 1)
        return;
    const short nCapacity = RoundUp(m_pBlock->nLength, 4);
    if (nCapacity == 0) {
        Release();
        return;
    }
    if (nCapacity >= m_pBlock->nCapacity)
        return;
    BYTE* pData = new (std::nothrow) BYTE[nCapacity];
    if (!pData)
        return;
    memcpy(pData, m_pBlock->pData, static_cast<size_t>(m_pBlock->nLength));
    delete[] m_pBlock->pData;
    m_pBlock->pData = pData;
    m_pBlock->nCapacity = nCapacity;
}

// A negative start counts as 0; the result is -1 when the byte does not occur from there on.
short CBinary::Find(BYTE byte, short iStart) const
{
    if (iStart < 0)
        iStart = 0;
    for (short i = iStart; i < GetSize(); ++i) {
        if (m_pBlock->pData[i] == byte)
            return i;
    }
    return -1;
}

BINARY_ERROR CBinary::RemoveAt(short iPosition)
{
    if (iPosition < 0 || iPosition >= GetSize())
        return BINARY_BAD_ARGUMENT;
    // A shared block is detached first, so other copies keep the removed byte; the bytes after the
    // position then move down by one.
    const BINARY_ERROR status = Reserve(-1);
    if (status != BINARY_OK)
        return status;
    memmove(m_pBlock->pData + iPosition, m_pBlock->pData + iPosition + 1,
            static_cast<size_t>(m_pBlock->nLength - iPosition - 1));
    --m_pBlock->nLength;
    return BINARY_OK;
}
