// The names a package puts below a root, checked as one set before anything is written. The
// installer and the unzip library both refuse a package through it, so neither extracts what
// the other refuses.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/cstring.h"

class CRootFolder;

// The pieces of an entry's path ("/" between them; "." and empty pieces dropped).
std::vector<CString> SplitEntryPath(const CString& strEntry);

class CPackageNames {
public:
    // One name of the package's tree: a file or a folder below its parent.
    struct NODE {
        std::unordered_map<std::string, uint32_t> children;  // FoldCardName -> node
        std::string strName;                                 // encoded as the root's mount wants it
        bool bFile = false;
    };
    // One piece of a path given to Add: its node, and whether that path made it.
    struct STEP {
        uint32_t nNode = 0;
        bool bNew = false;
    };

    // Names are encoded, measured and folded as the root's mount takes them.
    explicit CPackageNames(const CRootFolder& root);

    // Adds an entry's path (a file when bFile, else a folder). FALSE with the reason (for a log
    // record) when the package is refused for it: a path that leaves the root or holds a name a
    // FAT card cannot hold (IsCardEntryPath), a name the mount cannot store, a name or path longer
    // or deeper than the system can reach below the root, a name that differs from another only in
    // letter case, a name that is a file in one entry and a folder in another. pSteps (when
    // given) gets the path's pieces.
    BOOL Add(const CString& strEntry, BOOL bFile, CString& strWhy, std::vector<STEP>* pSteps = nullptr);

    const NODE& Node(uint32_t nNode) const { return m_nodes[nNode]; }
    size_t Count() const { return m_nodes.size(); }

private:
    const CRootFolder& m_root;
    BOOL m_bFat;
    size_t m_nMaxPath;          // bytes of a path below the root, its separators included
    std::vector<NODE> m_nodes;  // [0] is the root
};
