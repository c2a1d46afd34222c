// Shared helpers: the program folder, settings files, file and folder tests, removable drives,
// list files and folder listings.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CComboBox;

// The program folder with a trailing "/" (each function keeps its own cache, filled on its
// first call while the global objects are built).
CString GetModuleDir();
CString& GetAppDir();

// Caps of the whole-file reads (see platform/core/wholefile.h): a larger file is damaged and not
// read. A settings file ("Setup.ini", "Version.txt", the account and server settings) holds a
// few short lines; a list file (the card's records, the download list, the serial numbers) a
// line per software or record.
constexpr size_t MAX_SETTINGS_FILE_BYTES = 1024 * 1024;
constexpr size_t MAX_LIST_FILE_BYTES = 16 * 1024 * 1024;

// Settings files: UTF-16LE text of "[section]\r\n" headers and "key=value\r\n" entries.
// An entry is key + "=" at the start of a line of the named section (the search ends at the
// next line that starts with "["). ReadIniValue gives the default on every failure, a file
// larger than MAX_SETTINGS_FILE_BYTES included. WriteIniValue returns TRUE when the file was
// written; it writes the new text to a temporary file beside the target and renames it over the
// target, so a failure midway leaves the old file whole (a file over the cap is left as it is).
// Both hold the target without sharing while they run: a second call on the same file
// meanwhile gets the default or FALSE.
CString ReadIniValue(CString strSection, CString strKey, CString strDefault, CString strPath);
BOOL WriteIniValue(CString strSection, CString strKey, CString strValue, CString strPath);
// The same lookup in a settings file's bytes already read (from a package, not from a path).
CString ReadIniValueFromBytes(CString strSection, CString strKey, CString strDefault, const std::string& strBytes);

// A package of this program itself: an upper-case copy of its name holds "RI ZEDU".
BOOL IsOwnPackageName(const CString& strName);

// TRUE when the path names an existing file or folder.
BOOL FileExists(CString strPath);
// Roots of the removable drives ("/media/user/CARD/"); the first one that holds "scan/" (any
// letter case) comes first. Always 1.
int GetRemovableDrives(std::vector<CString>& vecDrives);
// Refills the combo box with the items and selects the last item equal to strSelect (exact),
// else the first; an empty list selects nothing. The combo box's answer to the selection, or 0.
int FillComboBox(CComboBox* pCombo, const std::vector<CString>& vecItems, CString strSelect);
// Clears the read-only and system attributes; TRUE only when the file was writable already.
BOOL MakeFileWritable(CString strPath);
// First line of the file, widened with the program code page; FALSE when it cannot be opened,
// when its last name is a symbolic link, or when it is anything but a regular file.
BOOL ReadFirstLine(CString strPath, CString& strLine);
// The whole text file as narrow text (ANSI code page), each line followed by "\n"; FALSE when
// it cannot be read or is larger than MAX_LIST_FILE_BYTES.
// Throws CFileException* when the file cannot be opened (also when it vanished after the
// caller's FileExists); the caller catches it or uses ReadFileToList, which returns FALSE then.
BOOL ReadTextFile(CString strPath, std::string& strText);
// A text file's bytes as a text-mode read gives them: each line without the "\r" before its
// "\n", followed by "\n" (also a last line without one).
std::string TextFileLines(const std::string& strBytes);
BOOL SplitString(std::string strText, std::string strSep, std::list<std::string>& lstOut);
// ReadTextFile then SplitString; FALSE (never an exception) when the file cannot be read.
BOOL ReadFileToList(CString strPath, std::list<std::string>& lstOut, std::string strSep);
// Every item followed by the separator, "\n" written as "\r\n". FALSE when the file cannot be
// opened or any write, flush or close fails (a full or removed card is not reported as saved).
BOOL WriteListToFile(CString strPath, const std::list<std::string>& lstItems, std::string strSep);
BOOL ListContainsNoCase(const std::list<std::string>& lstItems, std::string strText);
// Appends folder + name + "/" for each subfolder (never "." or "..", never a symbolic link).
// Names whose bytes are no text in the character set of the folder's mount are left out; they
// are added to *pUndecoded (shown as "\xHH"), for the caller to log.
void ListSubFolders(CString strFolder, std::list<CString>& lstOut, std::list<CString>* pUndecoded = nullptr);
// Appends folder + name for each entry matching "*" + extension whose name is longer than 4.
void ListFilesByExt(CString strFolder, CString strExt, std::list<CString>& lstOut);
// Hooks that do nothing: the main dialog's timer 10000 and the system-program row's install.
void EmptyTimerHook();
void EmptyInstallHook();

// Further helpers that nothing calls.
CString& GetScanRoot();
void GetModuleDirBuf(LPTSTR lpszBuf, int nSize);
BOOL IsDirectory(CString strPath);
// Starts the program file (no arguments, no shell; only a program that StartProgram would start)
// and waits up to dwMilliseconds for its end; TRUE once started. When it cannot be started, a
// message box says "create process failed!", after "the file is not exist : " and the path when
// the file is missing, and the result is FALSE.
BOOL RunProcessAndWait(CString strFile, DWORD dwMilliseconds);
