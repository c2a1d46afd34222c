// The card's record files in its scan folder ("UpdateTime.txt", "FailUpdate.txt"), written and
// read only through the card's root folder, and the failed-install names kept in the program
// folder while their card is gone.
//
// The scan notes the identity of the card it read (see platform/core/cardfiles.h). A record file
// is written only while the folder at the card's root is still that card: a card that was pulled
// is never looked for again by its path, so nothing is written to whatever is found there.
// Failed-install names that could not be written are kept in "FailUpdatePending.txt" in the
// program folder, one "identity|name" line each, and are added to that card's "FailUpdate.txt"
// when the scan sees the same card again (also after a restart).
//
// What the program holds read from a card (failed installs, install dates) belongs to that card:
// it is held in a CCardHeld, which drops it once the scan folder holds another card (another
// drive chosen, another card in the reader), and the writers take the identity of the card the
// items belong to and write them to that card only.
//
// List files are narrow text: every item followed by the separator, "\n" stored as "\r\n"; on
// reading, "\r" before a line end is dropped, as for text files of the class library.
#pragma once

#include <list>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// Notes the card whose scan folder this is ("<card root>Scan/") and writes the failed-install
// names kept for it to its list file strFailFile. FALSE when the card cannot be opened.
BOOL NoteScannedCard(const CString& strScanPath, const CString& strFailFile, const CString& strProgramFolder);

// The identity of the card whose scan folder this is, as the scan noted it (noted now when no
// scan did); empty when no card can be opened there.
CString CardIdentityOf(const CString& strScanPath);

// Counts the changes of the identities noted for card roots: while it and the scan folder stay,
// the card there is the one noted before.
unsigned NotedCardsChanges();

// Items read from one card, tied to its identity. Every use goes through Of(), which drops what
// was held for another card (or for none) before handing the items out; the same card keeps
// them.
template <class T>
class CCardHeld {
public:
    // The items of the card now at strScanPath; *pbOtherCard (when given) says that what was held
    // belonged to another card or none and is gone, so the caller reads this card's.
    T& Of(const CString& strScanPath, BOOL* pbOtherCard = nullptr)
    {
        BOOL bOther = FALSE;
        const unsigned nChanges = NotedCardsChanges();
        if (!m_bTied || nChanges != m_nChanges || strScanPath != m_strScanPath) {
            const CString strIdentity = CardIdentityOf(strScanPath);
            bOther = !m_bTied || strIdentity != m_strIdentity;
            if (bOther)
                m_items = T();
            m_strIdentity = strIdentity;
            m_strScanPath = strScanPath;
            // Taken before the look: a card noted meanwhile is looked at again next time.
            m_nChanges = nChanges;
            m_bTied = TRUE;
        }
        if (pbOtherCard != nullptr)
            *pbOtherCard = bOther;
        return m_items;
    }
    // The items as tied last, without a look at the card (a worker's use, or a test's).
    T& Held() { return m_items; }
    const T& Held() const { return m_items; }
    // The card the items belong to; empty for none.
    const CString& GetIdentity() const { return m_strIdentity; }

private:
    BOOL m_bTied = FALSE;
    CString m_strIdentity;
    // Where and at which count of noted changes the identity was looked at last.
    CString m_strScanPath;
    unsigned m_nChanges = 0;
    T m_items;
};

// Replaces a list file of the scan folder through the card root and puts it on the card. FALSE
// (with a log record) when the card is gone or changed, is not the card strIdentity the items
// belong to, the scan folder is missing, or any step of the write or the flush fails.
BOOL WriteCardList(const CString& strScanPath, const CString& strFile, const std::list<std::string>& lstItems,
                   const std::string& strSep, const CString& strIdentity);

// WriteCardList of the failed-install names of the card strIdentity. When it fails the names are
// kept in the program folder for that card; once written, nothing is kept for it any more.
BOOL SaveFailedInstalls(const CString& strScanPath, const CString& strFile, const CString& strProgramFolder,
                        const std::list<std::string>& lstNames, const CString& strIdentity);

// Reads a list file of the scan folder through the card root (no link followed, nothing but a
// regular file opened) into lstOut (empty for an empty file). FALSE when the file is missing,
// refused or the card is not the one scanned (a refusal is logged).
BOOL ReadCardList(const CString& strScanPath, const CString& strFile, std::list<std::string>& lstOut,
                  const std::string& strSep);

// Opens the root of the card whose scan folder this is, when it is still the card the scan
// noted (or no card was noted there). FALSE, with a log record, when it is gone or changed.
class CRootFolder;
BOOL OpenScannedCard(const CString& strScanPath, CRootFolder& root, CString* pRelativeScan = nullptr);
