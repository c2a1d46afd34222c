// The package's names checked as one set: the one copy of these rules (packagenames.h).
#include "unzip32/packagenames.h"

#include <climits>

#include <algorithm>

#include "platform/core/cardnames.h"
#include "platform/core/rootfolder.h"

// Walks the text from slash to slash and also takes the text after the last slash, because the
// loop runs while nStart is at most the length. Pieces that are empty or "." are dropped. For
// "a//./b/" the pieces found are "a", "", ".", "b" and "", and the result is {"a", "b"}.
std::vector<CString> SplitEntryPath(const CString& strEntry)
{
    std::vector<CString> pieces;
    int nStart = 0;
    while (nStart <= strEntry.GetLength()) {
        int nSlash = strEntry.Find(u'/', nStart);
        if (nSlash < 0)
            nSlash = strEntry.GetLength();
        const CString strPiece = strEntry.Mid(nStart, nSlash - nStart);
        if (!strPiece.IsEmpty() && strPiece != u".")
            pieces.push_back(strPiece);
        nStart = nSlash + 1;
    }
    return pieces;
}

// m_nMaxPath is PATH_MAX - 1 less the root's UTF-8 length, and min keeps that from going below
// zero. With a PATH_MAX of 4096 and a 20-byte root it is 4075. m_nodes starts with the root node
// at index 0.
CPackageNames::CPackageNames(const CRootFolder& root)
    : m_root(root), m_bFat(root.IsFat()),
      // The deepest path the system can be given below the root (the root's own path counts).
      m_nMaxPath(PATH_MAX - 1 - std::min<size_t>(root.GetPath().ToUtf8().size(), PATH_MAX - 1)), m_nodes(1)
{}

// Each piece adds its encoded bytes plus one separator to nPathBytes, so "ab/c" counts 3 and then
// 5. A failure returns at once, and any nodes already made for earlier pieces of this path stay in
// the tree. pSteps is cleared first, so it only holds this call's steps.
BOOL CPackageNames::Add(const CString& strEntry, BOOL bFile, CString& strWhy, std::vector<STEP>* pSteps)
{
    if (pSteps)
        pSteps->clear();
    if (!IsCardEntryPath(strEntry)) {
        strWhy = u"a name that leaves the card or that a card cannot hold: " + strEntry.Left(260);
        return FALSE;
    }
    const std::vector<CString> pieces = SplitEntryPath(strEntry);
    size_t nPathBytes = 0;
    uint32_t nNode = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const CString& strPiece = pieces[p];
        // Only the last piece of a file entry is a file, so adding "a/b" as a file and then
        // "a/b/c" fails at "b".
        const bool bWantFile = p + 1 == pieces.size() && bFile;
        std::string strBytes;
        if (!m_root.EncodeName(strPiece, strBytes)) {
            strWhy = u"the card cannot store the name \"" + strPiece + u"\" of " + strEntry;
            return FALSE;
        }
        nPathBytes += strBytes.size() + 1;
        // The per-name byte limit is not applied on a FAT root. The path limit applies on every
        // root.
        if ((!m_bFat && strBytes.size() > NAME_MAX) || nPathBytes > m_nMaxPath + 1) {
            strWhy = u"the card cannot store a name so long or so deep: " + strEntry.Left(260);
            return FALSE;
        }
        // The folded name is the map key, so "A" and "a" reach the same child. The stored encoded
        // bytes then tell a case clash apart from a repeat. A repeat with the same spelling and
        // kind reuses the node, and bNew stays false.
        const std::string strFolded = FoldCardName(strPiece);
        const auto found = m_nodes[nNode].children.find(strFolded);
        STEP step;
        if (found != m_nodes[nNode].children.end()) {
            step.nNode = found->second;
            const NODE& child = m_nodes[step.nNode];
            if (child.strName != strBytes) {
                strWhy = u"two entries differ only in letter case: " + strEntry.Left(260);
                return FALSE;
            }
            if (child.bFile != bWantFile) {
                strWhy = u"an entry is both a file and a folder: " + strEntry.Left(260);
                return FALSE;
            }
        } else {
            // The new node's index is the size before emplace_back. Nodes are reached by index
            // after it because emplace_back can reallocate the vector.
            step.nNode = static_cast<uint32_t>(m_nodes.size());
            step.bNew = true;
            m_nodes.emplace_back();
            m_nodes[nNode].children.emplace(strFolded, step.nNode);
            m_nodes[step.nNode].strName = std::move(strBytes);
            m_nodes[step.nNode].bFile = bWantFile;
        }
        if (pSteps)
            pSteps->push_back(step);
        nNode = step.nNode;
    }
    return TRUE;
}
