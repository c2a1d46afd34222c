/* A stand-in for the unzip library in tests: it prints scripted texts through the caller's
 * print callback, answers with scripted results, asks every other callback once per call and
 * records what it was given. Loaded at run time like the real one; the test reaches the
 * functions below through GetProcAddress. */
#ifndef VEXA_FAKE_UNZIP_H
#define VEXA_FAKE_UNZIP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FAKE_UNZIP_CALL {
    unsigned int nVersion;
    int bListOnly;
    int bRecreateFolders;
    int bOverwrite;
    char szArchive[512];
    char szDestination[512];
    char szInclude[512]; /* the include names joined by "|" */
    char szExclude[512]; /* the exclude names joined by "|" */
    int nReplaceAnswer;
    int nPasswordAnswer;
    char szPassword[64]; /* what the password callback left */
    int nPrinted;        /* texts printed before the call ended */
    int bStopped;        /* the print callback asked to stop */
    int bArchiveOpen;    /* the archive was handed over open */
    int nArchiveFd;
} FAKE_UNZIP_CALL;

/* Forgets the script and the recorded calls. */
typedef void (*FAKE_UNZIP_RESET)(void);
/* Adds a text (nSize bytes) that the listing pass (bListing) or the extraction pass prints. */
typedef void (*FAKE_UNZIP_ADD_TEXT)(int bListing, const char* pText, unsigned long nSize);
/* The result a pass returns, and the errno it leaves. */
typedef void (*FAKE_UNZIP_SET_RESULT)(int bListing, int nResult, int nErrno);
/* Called on the calling thread after each printed text with the number printed so far in this
 * call (null: none). */
typedef void (*FAKE_UNZIP_OBSERVER)(int nPrinted);
typedef void (*FAKE_UNZIP_SET_OBSERVER)(FAKE_UNZIP_OBSERVER pfnObserver);
typedef int (*FAKE_UNZIP_CALL_COUNT)(void);
typedef int (*FAKE_UNZIP_GET_CALL)(int nIndex, FAKE_UNZIP_CALL* pCall);

#ifdef __cplusplus
}
#endif

#endif
