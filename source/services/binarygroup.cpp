// CBinaryGroup: the ordered pieces of one text-table record.
#include "services/binarygroup.h"

#include <cassert>

CBinaryGroup::CBinaryGroup() = default;

// Copies the vector of pieces; each CBinary copy shares its bytes with the source until one side
// changes them through CBinary's own methods.
CBinaryGroup::CBinaryGroup(const CBinaryGroup& other) : m_aContain(other.m_aContain) {}

CBinaryGroup::~CBinaryGroup() = default;

CBinaryGroup& CBinaryGroup::operator=(const CBinaryGroup& other)
{
    if (this != &other)
        m_aContain = other.m_aContain;
    return *this;
}

// Both Append overloads copy the piece onto the end and always return 0.
int CBinaryGroup::Append(const CBinary& piece)
{
    m_aContain.push_back(piece);
    return 0;
}

int CBinaryGroup::Append(CBinary& piece)
{
    m_aContain.push_back(piece);
    return 0;
}

int CBinaryGroup::GetSize() const { return static_cast<int>(m_aContain.size()); }

// A position out of range gives an empty CBinary; the non-const GetAt below uses at(), which
// throws std::out_of_range once the asserts are compiled out.
CBinary CBinaryGroup::GetAt(short iSequence) const
{
    assert(iSequence >= 0 && static_cast<size_t>(iSequence) < m_aContain.size() && "iSequence<m_aContain.size()");
    if (iSequence < 0 || static_cast<size_t>(iSequence) >= m_aContain.size())
        return CBinary();
    return m_aContain[static_cast<size_t>(iSequence)];
}

CBinary& CBinaryGroup::GetAt(short iSequence)
{
    assert(iSequence >= 0 && "iSequence >= 0");
    assert(static_cast<size_t>(iSequence) < m_aContain.size() && "iSequence < m_aContain.size()");
    return m_aContain.at(static_cast<size_t>(iSequence));
}

// A position outside the group is ignored, and 0 is returned either way.
int CBinaryGroup::SetAt(short iSequence, const CBinary& piece)
{
    if (iSequence >= 0 && static_cast<size_t>(iSequence) < m_aContain.size())
        m_aContain[static_cast<size_t>(iSequence)] = piece;
    return 0;
}

void CBinaryGroup::RemoveAll() { m_aContain.clear(); }

// The image {2, 0,3,'a','b','c', 0,1,'x'} gives the pieces "abc" and "x"; pieces parsed before a
// short or oversized one are kept, and the single count byte allows at most 255 pieces.
void CBinaryGroup::Parse(const BYTE* pImage, size_t nImageSize)
{
    // The group is emptied first, so a null or empty image leaves it with no pieces.
    RemoveAll();
    if (!pImage || nImageSize < 1)
        return;
    const int nCount = pImage[0];
    size_t nPos = 1;
    for (int i = 0; i < nCount; ++i) {
        if (nPos + 2 > nImageSize)
            break;
        const size_t nLength = (static_cast<size_t>(pImage[nPos]) << 8) | pImage[nPos + 1];
        if (nPos + 2 + nLength > nImageSize || nLength > static_cast<size_t>(BINARY_MAX_SIZE))
            break;
        m_aContain.emplace_back(pImage + nPos + 2, static_cast<short>(nLength));
        nPos += 2 + nLength;
    }
}
