/* The unzip library's interface: one call that lists or extracts a zip archive, reporting
 * through callbacks given by the caller.
 *
 * The library is loaded at run time ("libunzip32.so" beside the program, the Linux form of
 * "unzip32.dll") and its one entry point is looked up by name, "Wiz_SingleEntryUnzip".
 *
 * Listing (bListOnly set): for each selected entry a block of printed texts:
 *     "\nMember <n> of <count>:\n---------------------------"   (the block's header)
 *     "\n  name:      "
 *     "<entry name>"                       (a folder entry ends in "/")
 *     "\n"
 *     "  size:      <bytes> bytes, <packed> packed\n  ..."        (further detail lines)
 * preceded by one archive header text ("Archive: <path>\n  <count> entries\n").
 * Extraction: one text per written entry, printed before the entry is written:
 *     "  extracting: <entry name>\n"   or, for a folder,   "     folder: <entry name>\n"
 * and nothing else.
 *
 * Entries are selected by the include names (when there are any) or else by leaving out the
 * exclude names; a name matches an entry name exactly or as a pattern ("*" any run of
 * characters, "/" included, "?" one character).
 *
 * Every selected entry's name passes the package installer's check: an absolute name, a drive
 * prefix, a ".." piece, a name of the destination itself or a name a FAT card cannot hold refuses
 * the whole archive before anything is written (UNZIP_BAD_NAME). An extraction also checks, as the
 * installer does and through the same code, the names it would write as one set: two that differ
 * only in letter case, one name both a file and a folder, a name the destination's mount cannot
 * store, or a path longer or deeper than the system reaches below the destination refuse the whole
 * archive before anything is written (UNZIP_BAD_NAME). Nothing is written through a symbolic link
 * below the destination (UNZIP_WRITE_FAILED). On failure errno tells the system's reason.
 *
 * The archive is opened once, as every file of the program is (the platform layer): a link at its
 * name is not followed (UNZIP_NO_ARCHIVE, errno ELOOP) and a FIFO or device is refused at once,
 * never waited on (UNZIP_NO_ARCHIVE, errno EINVAL); minizip reads that descriptor. A caller that
 * has checked the archive itself hands over the descriptor it checked (bArchiveOpen), so what is
 * extracted is what it checked, whatever has become of the name since.
 *
 * At that open the archive's directory passes the checks of the installer's zip reader: a
 * directory with fewer readable records than its end record counts, a record whose name, extra
 * field or comment runs past the end of the file, entries whose data overlap and deflated
 * entries that declare more than deflate can make of their data refuse the whole archive before
 * anything is listed or written (UNZIP_NO_ARCHIVE, errno EINVAL).
 *
 * Calls on different threads do not share anything; the callbacks run on the calling thread. */
#ifndef VEXA_UNZIP32_H
#define VEXA_UNZIP32_H

#ifdef __cplusplus
extern "C" {
#endif

/* The option record's layout version. */
#define UNZIP_OPTIONS_VERSION 0x600

typedef struct UNZIP_OPTIONS {
    unsigned int nVersion;      /* UNZIP_OPTIONS_VERSION */
    int bListOnly;              /* print the detailed listing, write nothing */
    int bRecreateFolders;       /* keep the archive's folders below the destination; else every
                                   file goes directly into it */
    int bOverwrite;             /* replace existing files without asking the replace callback */
    const char* pszArchive;     /* the zip file (UTF-8) */
    const char* pszDestination; /* the folder that receives the entries (UTF-8); must exist */
    int bArchiveOpen;           /* the archive is open on nArchiveFd (a regular file, read by
                                   position, left open and its offset unmoved); pszArchive then
                                   only names it in the printed texts */
    int nArchiveFd;
} UNZIP_OPTIONS;

/* A printed text of nSize bytes (not zero-terminated). UNZIP_PRINT_STOP asks the library to stop
 * at once: nothing more is written and the call returns UNZIP_STOPPED. Any other value goes on. */
typedef int (*UNZIP_PRINT_PROC)(const char* pText, unsigned long nSize);
/* An existing file (when bOverwrite is clear): 1 replaces it, anything else keeps it. */
typedef int (*UNZIP_REPLACE_PROC)(const char* pszFile);
/* An encrypted entry: the password (at most nSize bytes with the zero) goes to pszPassword;
 * 1 tries it, anything else skips the entry. */
typedef int (*UNZIP_PASSWORD_PROC)(char* pszPassword, int nSize, const char* pszPrompt, const char* pszEntry);
/* A summary or a reason for a failure, for the caller to show or not. */
typedef void (*UNZIP_MESSAGE_PROC)(const char* pszText);

typedef struct UNZIP_CALLBACKS {
    UNZIP_PRINT_PROC pfnPrint;
    UNZIP_REPLACE_PROC pfnReplace;
    UNZIP_PASSWORD_PROC pfnPassword;
    UNZIP_MESSAGE_PROC pfnMessage; /* may be null */
} UNZIP_CALLBACKS;

#define UNZIP_PRINT_STOP (-1)

/* Results. */
enum {
    UNZIP_OK = 0,
    UNZIP_BAD_OPTIONS = 10, /* a null record, a wrong version, no archive or destination */
    UNZIP_NO_ARCHIVE = 11,  /* the archive cannot be opened or read as a zip file, or is refused */
    UNZIP_NO_DESTINATION = 12,
    UNZIP_BAD_NAME = 13,     /* an entry name that would leave the destination */
    UNZIP_BAD_DATA = 14,     /* an entry's data cannot be read or fails its check */
    UNZIP_WRITE_FAILED = 15, /* a folder or file cannot be created or written */
    UNZIP_NOTHING = 16,      /* no entry was selected */
    UNZIP_STOPPED = 80,      /* the print callback asked to stop */
};

/* Lists or extracts the archive: nInclude names in ppInclude, nExclude names in ppExclude (either
 * count may be 0 with a null array). Returns UNZIP_OK or a failure above. */
typedef int (*WIZ_SINGLE_ENTRY_UNZIP)(int nInclude, char** ppInclude, int nExclude, char** ppExclude,
                                      const UNZIP_OPTIONS* pOptions, const UNZIP_CALLBACKS* pCallbacks);
int Wiz_SingleEntryUnzip(int nInclude, char** ppInclude, int nExclude, char** ppExclude, const UNZIP_OPTIONS* pOptions,
                         const UNZIP_CALLBACKS* pCallbacks);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_UNZIP32_H */
