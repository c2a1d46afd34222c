// CBinaryGroup: the ordered pieces of one text-table record.
#pragma once

#include <vector>

#include "services/binary.h"

class CBinaryGroup {
public:
    CBinaryGroup();
    CBinaryGroup(const CBinaryGroup& other);
    virtual ~CBinaryGroup();
    CBinaryGroup& operator=(const CBinaryGroup& other);

    int Append(const CBinary& piece);
    int Append(CBinary& piece);
    int GetSize() const;
    CBinary GetAt(short iSequence) const;
    CBinary& GetAt(short iSequence);
    int SetAt(short iSequence, const CBinary& piece);
    void RemoveAll();

    // A record image: a count byte, then per piece a 16-bit big-endian length and its bytes.
    // Pieces that would pass the end of the image are not taken.
    void Parse(const BYTE* pImage, size_t nImageSize);

private:
    std::vector<CBinary> m_aContain;
};
