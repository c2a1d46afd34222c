// CBinary: a short, copy-on-write byte string; it carries text ids and text-table pieces.
#pragma once

#include "platform/core/types.h"

// Status of a CBinary operation; every status other than BINARY_OK is also stored in
// g_nLastErrorCode before it is returned.
typedef short BINARY_ERROR;
enum : short {
    BINARY_OK = 0,
    BINARY_NO_MEMORY = -2,
    BINARY_BAD_ARGUMENT = -3,
    BINARY_BAD_POSITION = -7,
};

// A string never holds more than this many bytes (length and capacity are 16-bit).
inline constexpr short BINARY_MAX_SIZE = 32767;

extern short g_nLastErrorCode;

// Stores the code and returns FALSE.
BOOL SetLastErrorCode(short nCode);
short GetLastErrorCode();
void ClearLastErrorCode();
BOOL IsLastErrorCode(short nCode);
BOOL HasLastErrorCode();

// The reference count is not atomic: copies that share bytes belong to one thread.
class CBinary {
public:
    CBinary();
    CBinary(const BYTE* pData, short nLength);
    CBinary(const char* pData, short nLength);
    CBinary(const CBinary& other);
    virtual ~CBinary();

    CBinary& operator=(const CBinary& other);

    short GetSize() const;
    BYTE* GetData() const;
    BYTE GetAt(short iPosition) const;
    BYTE operator[](short iPosition) const { return GetAt(iPosition); }
    BOOL IsEmpty() const;

    BINARY_ERROR Append(const BYTE* pData, short nLength);
    BINARY_ERROR Append(BYTE byte);
    BINARY_ERROR Append(const CBinary& other);
    void Empty();
    BOOL SetData(const BYTE* pData, short nLength);

    // Sign of the byte-wise comparison: -1, 0 or 1.
    short Compare(const CBinary& other) const;
    short StartsWith(const BYTE* pData, short iLengthToCompare) const;

    bool operator==(const CBinary& other) const { return Compare(other) == 0; }
    bool operator!=(const CBinary& other) const { return Compare(other) != 0; }
    bool operator<(const CBinary& other) const { return Compare(other) < 0; }
    bool operator<=(const CBinary& other) const { return Compare(other) <= 0; }
    bool operator>(const CBinary& other) const { return Compare(other) > 0; }
    bool operator>=(const CBinary& other) const { return Compare(other) >= 0; }
    CBinary operator+(const CBinary& other) const;
    CBinary operator+(BYTE byte) const;

    BINARY_ERROR SetAt(short iPosition, BYTE byte);
    BINARY_ERROR SetCapacity(short nCapacity, short nGrowBy);
    void FreeExtra();
    short Find(BYTE byte, short iStart = 0) const;
    BINARY_ERROR RemoveAt(short iPosition);

    // For tests: the block's capacity and reference count (0 without block).
    short GetCapacity() const;
    short GetRefCount() const;

private:
    struct BLOCK {
        BYTE* pData;
        short nLength;
        short nCapacity;
        short nGrowBy;
        short nRefs;
    };

    BINARY_ERROR Reserve(int nSize);
    void Release();

    BLOCK* m_pBlock;
};
