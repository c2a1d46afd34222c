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

// Replaces a list file of the scan folder through the card root and puts it on the card. FALSE
// (with a log record) when the card is gone or changed, the scan folder is missing, or any step
// of the write or the flush fails.
BOOL WriteCardList(const CString& strScanPath, const CString& strFile, const std::list<std::string>& lstItems,
                   const std::string& strSep);

// WriteCardList of the failed-install names. When it fails the names are kept in the program
// folder for the card that was scanned; once written, nothing is kept for that card any more.
BOOL SaveFailedInstalls(const CString& strScanPath, const CString& strFile, const CString& strProgramFolder,
                        const std::list<std::string>& lstNames);

// Reads a list file of the scan folder through the card root (no link followed, nothing but a
// regular file opened) into lstOut (empty for an empty file). FALSE when the file is missing,
// refused or the card is not the one scanned (a refusal is logged).
BOOL ReadCardList(const CString& strScanPath, const CString& strFile, std::list<std::string>& lstOut,
                  const std::string& strSep);

// Opens the root of the card whose scan folder this is, when it is still the card the scan
// noted (or no card was noted there). FALSE, with a log record, when it is gone or changed.
class CRootFolder;
BOOL OpenScannedCard(const CString& strScanPath, CRootFolder& root, CString* pRelativeScan = nullptr);
