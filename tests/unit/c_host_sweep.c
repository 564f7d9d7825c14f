/* A C host that loads the built library at run time and sweeps its allocations,
 * run by alloc_sweep_test. A C program brings no C++ run-time of its own, so
 * whatever the library's C++ needs per thread (the state of its exceptions) it
 * must not ask the heap for at the moment memory runs out.
 *
 * The host replaces malloc and its relatives, so that every heap request of the
 * process can fail: the library's, its C++ run-time's and the dynamic loader's.
 * Each call runs in a thread of its own, started before the seam is armed, so
 * that each call is that thread's first: with the Nth request failing once or from
 * then on, N = 0, 1, 2, ... until a call meets no failure, the call returns one of
 * its documented results and the library works normally afterwards. Then loads of
 * 1,000,000 lines under address-space limits of 60 to 120 MB return 0 or 1.
 *
 * The library keeps its last error as the value of a thread-specific key. Given
 * KEYS, the host takes that many keys before it loads the library, so that the
 * library's key is past the first 32, whose values glibc keeps in the thread
 * itself: setting the last error then asks the heap for a block of values in each
 * thread, and where that fails the error is lost. The cases of a long path and of
 * a text that needs more room than the converter's first try has go through it.
 *
 *   c_host_sweep LIBRARY FOLDER [KEYS]
 * Exit status 0 when every case held; a case that did not is named on stderr. */
#include "Ornlib.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

extern void* __libc_malloc(size_t nSize);
extern void* __libc_calloc(size_t nCount, size_t nSize);
extern void* __libc_realloc(void* pBlock, size_t nSize);
extern void __libc_free(void* pBlock);

/* The seam. Only the thread that arms it counts and fails; its flag lies in the
 * program's own thread data, which needs no heap. */
static __thread int t_bArmed; /* this thread counts and fails */
static long s_nCount;         /* requests seen since armed */
static long s_nFailAt;        /* the request that fails */
static int s_bSticky;         /* and every later one */
static long s_nFailed;        /* failures handed out since armed */

static int SeamFails(void)
{
    if (!t_bArmed)
        return 0;
    const long n = s_nCount++;
    if (n == s_nFailAt || (s_bSticky && n > s_nFailAt)) {
        ++s_nFailed;
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t nSize)
{
    return SeamFails() ? NULL : __libc_malloc(nSize);
}

void* calloc(size_t nCount, size_t nSize)
{
    return SeamFails() ? NULL : __libc_calloc(nCount, nSize);
}

void* realloc(void* pBlock, size_t nSize)
{
    return SeamFails() ? NULL : __libc_realloc(pBlock, nSize);
}

void free(void* pBlock)
{
    __libc_free(pBlock);
}

typedef int(ORN_CALL* InitLoggerFn)(int, const OrnChar16*);
typedef int(ORN_CALL* OutLogFn)(const OrnChar16*, int);
typedef int(ORN_CALL* LoadMessagesFn)(const OrnChar16*);
typedef const OrnChar16*(ORN_CALL* GetMsgFn)(int);

static InitLoggerFn s_pfnInitLogger;
static OutLogFn s_pfnOutLog;
static LoadMessagesFn s_pfnLoadMessages;
static GetMsgFn s_pfnGetMsg;

static int s_nFailures; /* cases that did not hold */

/* The UTF-16 form of an ASCII text, in a buffer of the caller's. */
static void Widen(const char* pszText, OrnChar16* pszOut, size_t nOut)
{
    size_t i = 0;
    for (; pszText[i] && i + 1 < nOut; ++i)
        pszOut[i] = (OrnChar16)(unsigned char)pszText[i];
    pszOut[i] = 0;
}

/* Does the UTF-16 text equal the text, read as Latin-1? */
static int SameText(const OrnChar16* pszWide, const char* pszText)
{
    size_t i = 0;
    if (!pszWide)
        return 0;
    for (; pszText[i]; ++i)
        if (pszWide[i] != (OrnChar16)(unsigned char)pszText[i])
            return 0;
    return pszWide[i] == 0;
}

static void Fail(const char* pszCase, long nFailAt, int bSticky, const char* pszWhat)
{
    fprintf(stderr, "c_host_sweep: %s, request %ld failing %s: %s\n", pszCase, nFailAt, bSticky ? "on" : "once",
            pszWhat);
    ++s_nFailures;
}

/* One call of an export, on a thread of its own. */
enum CallKind { CALL_LOAD, CALL_GET, CALL_OUT, CALL_INIT };

struct Call {
    enum CallKind nKind;     /* which export */
    const OrnChar16* pszArg; /* its text */
    int nArg;                /* its number */
    int bArm;                /* arm the seam around it */
    int nResult;             /* the export's result */
    OrnChar16 szText[2048];  /* OrnGetMsg's text, copied before the thread ends */
    int bTextNull;           /* OrnGetMsg gave null */
};

static void* RunCall(void* pCall)
{
    struct Call* p = (struct Call*)pCall;
    t_bArmed = p->bArm;
    switch (p->nKind) {
    case CALL_LOAD: p->nResult = s_pfnLoadMessages(p->pszArg); break;
    case CALL_GET: {
        const OrnChar16* psz = s_pfnGetMsg(p->nArg);
        t_bArmed = 0;
        p->bTextNull = psz == NULL;
        if (psz) {
            size_t i = 0;
            for (; psz[i] && i + 1 < sizeof(p->szText) / sizeof(p->szText[0]); ++i)
                p->szText[i] = psz[i];
            p->szText[i] = 0;
        }
        p->nResult = 1;
        break;
    }
    case CALL_OUT: p->nResult = s_pfnOutLog(p->pszArg, p->nArg); break;
    case CALL_INIT: p->nResult = s_pfnInitLogger(p->nArg, p->pszArg); break;
    }
    t_bArmed = 0;
    return NULL;
}

/* Runs Call on a new thread with a small stack; 0 when no thread could be had. */
static int OnThread(struct Call* pCall)
{
    pthread_attr_t Attr;
    pthread_t Thread;
    int bDone;
    pthread_attr_init(&Attr);
    pthread_attr_setstacksize(&Attr, 256 * 1024);
    bDone = pthread_create(&Thread, &Attr, RunCall, pCall) == 0;
    pthread_attr_destroy(&Attr);
    if (bDone)
        pthread_join(Thread, NULL);
    return bDone;
}

static int WriteText(const char* pszPath, const char* pszText, size_t nText)
{
    FILE* pFile = fopen(pszPath, "wb");
    int bDone;
    if (!pFile)
        return 0;
    bDone = fwrite(pszText, 1, nText, pFile) == nText;
    return fclose(pFile) == 0 && bDone;
}

static OrnChar16 s_szMsgPath[1024];     /* the swept message file */
static OrnChar16 s_szLogPath[1024];     /* its log */
static OrnChar16 s_szBeforePath[1024];  /* a file loaded before each call */
static OrnChar16 s_szLongMsgPath[1024]; /* the swept file under a path past the inline buffer */
static char s_szLong[400];              /* message 2 of the swept file, past every inline area */
static char s_szLonger[450];            /* message 3 */
static char s_szLongest[2000];          /* message 4, past what the buffer grows to for message 3 */

/* Before each call, unarmed: a logger, and the file of before for a load, else
 * the swept file, with a short text handed out last. */
static int Prepare(enum CallKind nKind)
{
    struct Call Init = {CALL_INIT, s_szLogPath, 0, 0, 0, {0}, 0};
    struct Call Load = {CALL_LOAD, nKind == CALL_LOAD ? s_szBeforePath : s_szMsgPath, 0, 0, 0, {0}, 0};
    struct Call Get = {CALL_GET, NULL, 1, 0, 0, {0}, 0};
    return OnThread(&Init) && Init.nResult == 1 && OnThread(&Load) && Load.nResult == 1 && OnThread(&Get) &&
           SameText(Get.szText, nKind == CALL_LOAD ? "Msg1" : "one");
}

/* After each call, unarmed: a new logger logs, and the swept file loads whole and
 * hands out its texts. */
static int WorksAfter(void)
{
    struct Call Init = {CALL_INIT, s_szLogPath, 0, 0, 0, {0}, 0};
    struct Call Load = {CALL_LOAD, s_szMsgPath, 0, 0, 0, {0}, 0};
    struct Call Get1 = {CALL_GET, NULL, 1, 0, 0, {0}, 0};
    struct Call Get2 = {CALL_GET, NULL, 2, 0, 0, {0}, 0};
    struct Call Get7 = {CALL_GET, NULL, 7, 0, 0, {0}, 0};
    struct Call Out = {CALL_OUT, NULL, 0, 0, 0, {0}, 0};
    OrnChar16 szAfter[8];
    Widen("after", szAfter, 8);
    Out.pszArg = szAfter;
    return OnThread(&Init) && Init.nResult == 1 && OnThread(&Load) && Load.nResult == 1 && OnThread(&Get1) &&
           SameText(Get1.szText, "one") && OnThread(&Get2) && SameText(Get2.szText, s_szLong) && OnThread(&Get7) &&
           SameText(Get7.szText, "Msg7") && OnThread(&Out) && Out.nResult == 1;
}

/* Sweeps one call, with the failures once, on, or both (SWEEP_ONCE | SWEEP_ON);
 * pszExpected is the text OrnGetMsg gives when nothing fails. */
enum { SWEEP_ONCE = 1, SWEEP_ON = 2, SWEEP_BOTH = 3 };

static void Sweep(const char* pszCase, int nModes, enum CallKind nKind, const OrnChar16* pszArg, int nArg,
                  const char* pszExpected)
{
    int bSticky;
    for (bSticky = 0; bSticky <= 1; ++bSticky) {
        if (!(nModes & (bSticky ? SWEEP_ON : SWEEP_ONCE)))
            continue;
        long nFailAt;
        for (nFailAt = 0;; ++nFailAt) {
            struct Call C = {nKind, pszArg, nArg, 1, -1, {0}, 0};
            int bMet;
            if (!Prepare(nKind)) {
                Fail(pszCase, nFailAt, bSticky, "the library did not prepare");
                return;
            }
            s_nCount = 0;
            s_nFailAt = nFailAt;
            s_bSticky = bSticky;
            s_nFailed = 0;
            if (!OnThread(&C)) {
                Fail(pszCase, nFailAt, bSticky, "no thread");
                return;
            }
            bMet = s_nFailed > 0;
            if (nKind == CALL_GET) {
                if (C.bTextNull || (!SameText(C.szText, pszExpected) && !(bMet && C.szText[0] == 0)))
                    Fail(pszCase, nFailAt, bSticky, "a text that is neither the message nor empty");
            } else if (nKind == CALL_OUT) {
                if (C.nResult != 1)
                    Fail(pszCase, nFailAt, bSticky, "OrnOutLog did not give 1");
            } else if (bMet ? (C.nResult != 0 && C.nResult != 1) : C.nResult != 1) {
                Fail(pszCase, nFailAt, bSticky, "a result that is not documented");
            }
            if (!WorksAfter()) {
                Fail(pszCase, nFailAt, bSticky, "the library does not work afterwards");
                return;
            }
            if (!bMet) {
                printf("c_host_sweep: %s, %s: %ld requests\n", pszCase, bSticky ? "failing on" : "failing once",
                       nFailAt);
                break;
            }
        }
    }
}

/* Loads of many lines under address-space limits, on the main thread, whose first
 * exception is met here. */
static void LoadsUnderLimits(const char* pszFolder)
{
    static const long s_anLimitMb[] = {60, 80, 100, 120, 400};
    char szPath[1024];
    OrnChar16 szWide[1024];
    struct rlimit Old;
    size_t nLine;
    FILE* pFile;
    unsigned i;
    snprintf(szPath, sizeof(szPath), "%s/million.msg", pszFolder);
    pFile = fopen(szPath, "wb");
    if (!pFile) {
        Fail("million lines", 0, 0, "cannot write the file");
        return;
    }
    for (nLine = 1; nLine <= 1000000; ++nLine)
        fprintf(pFile, "%zu=message text of line %zu\n", nLine, nLine);
    if (fclose(pFile) != 0) {
        Fail("million lines", 0, 0, "cannot write the file");
        return;
    }
    Widen(szPath, szWide, 1024);
    getrlimit(RLIMIT_AS, &Old);
    for (i = 0; i < sizeof(s_anLimitMb) / sizeof(s_anLimitMb[0]); ++i) {
        struct rlimit Limit = Old;
        int nResult;
        Limit.rlim_cur = (rlim_t)s_anLimitMb[i] << 20;
        if (Old.rlim_max != RLIM_INFINITY && Limit.rlim_cur > Old.rlim_max)
            Limit.rlim_cur = Old.rlim_max;
        setrlimit(RLIMIT_AS, &Limit);
        nResult = s_pfnLoadMessages(szWide);
        setrlimit(RLIMIT_AS, &Old);
        printf("c_host_sweep: a million lines under %ld MB: %d\n", s_anLimitMb[i], nResult);
        if (nResult != 0 && nResult != 1)
            Fail("million lines", s_anLimitMb[i], 0, "a result that is not documented");
        if (!WorksAfter())
            Fail("million lines", s_anLimitMb[i], 0, "the library does not work afterwards");
    }
    remove(szPath);
}

int main(int argc, char** argv)
{
    char szPath[1024];
    char* pszFile;
    size_t nFile;
    OrnChar16 szLongText[400];
    OrnChar16 szEuros[300];
    char szLongName[200];
    void* hLibrary;
    int i;
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: c_host_sweep LIBRARY FOLDER [KEYS]\n");
        return 2;
    }
    for (i = argc == 4 ? atoi(argv[3]) : 0; i > 0; --i) {
        pthread_key_t Key;
        if (pthread_key_create(&Key, NULL) != 0) {
            fprintf(stderr, "c_host_sweep: no thread-specific key\n");
            return 2;
        }
    }
    hLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!hLibrary) {
        fprintf(stderr, "c_host_sweep: %s\n", dlerror());
        return 2;
    }
    s_pfnInitLogger = (InitLoggerFn)dlsym(hLibrary, "OrnInitLogger");
    s_pfnOutLog = (OutLogFn)dlsym(hLibrary, "OrnOutLog");
    s_pfnLoadMessages = (LoadMessagesFn)dlsym(hLibrary, "OrnLoadMessages");
    s_pfnGetMsg = (GetMsgFn)dlsym(hLibrary, "OrnGetMsg");
    if (!s_pfnInitLogger || !s_pfnOutLog || !s_pfnLoadMessages || !s_pfnGetMsg) {
        fprintf(stderr, "c_host_sweep: the exports are missing\n");
        return 2;
    }

    memset(s_szLong, 'L', sizeof(s_szLong) - 1);
    memset(s_szLonger, 'M', sizeof(s_szLonger) - 1);
    memset(s_szLongest, 'N', sizeof(s_szLongest) - 1);
    snprintf(szPath, sizeof(szPath), "%s/before.msg", argv[2]);
    Widen(szPath, s_szBeforePath, 1024);
    if (!WriteText(szPath, "1000=from before\n", 17))
        return 2;
    snprintf(szPath, sizeof(szPath), "%s/sweep.log", argv[2]);
    Widen(szPath, s_szLogPath, 1024);
    /* Markup, malformed lines that log, a line far past the inline areas. */
    nFile = sizeof(s_szLong) + sizeof(s_szLonger) + sizeof(s_szLongest) + 100;
    pszFile = (char*)malloc(nFile);
    if (!pszFile)
        return 2;
    snprintf(pszFile, nFile, "1=one\n2=%s\n3=%s\n4=%s\nno number\n5=a<br/>b???\r\n\n9=caf\xE9\n", s_szLong, s_szLonger,
             s_szLongest);
    snprintf(szPath, sizeof(szPath), "%s/sweep.msg", argv[2]);
    Widen(szPath, s_szMsgPath, 1024);
    if (!WriteText(szPath, pszFile, strlen(pszFile)))
        return 2;
    memset(szLongName, 'p', sizeof(szLongName) - 1);
    szLongName[sizeof(szLongName) - 1] = 0;
    snprintf(szPath, sizeof(szPath), "%s/%s.msg", argv[2], szLongName);
    Widen(szPath, s_szLongMsgPath, 1024);
    if (!WriteText(szPath, pszFile, strlen(pszFile)))
        return 2;
    free(pszFile);

    Sweep("OrnLoadMessages", SWEEP_BOTH, CALL_LOAD, s_szMsgPath, 0, NULL);
    if (!WorksAfter())
        return 1;
    Sweep("OrnLoadMessages of a long path", SWEEP_BOTH, CALL_LOAD, s_szLongMsgPath, 0, NULL);
    /* The last-message buffer keeps what it grew to: each mode gets a text longer
     * than any before it. */
    Sweep("OrnGetMsg of the longest text yet", SWEEP_ONCE, CALL_GET, NULL, 3, s_szLonger);
    Sweep("OrnGetMsg of the longest text yet", SWEEP_ON, CALL_GET, NULL, 4, s_szLongest);
    Sweep("OrnGetMsg of a long text", SWEEP_BOTH, CALL_GET, NULL, 2, s_szLong);
    Sweep("OrnGetMsg of a short text", SWEEP_BOTH, CALL_GET, NULL, 1, "one");
    Sweep("OrnGetMsg of a fallback", SWEEP_BOTH, CALL_GET, NULL, 77, "Msg77");
    Sweep("OrnGetMsg of an ANSI text", SWEEP_BOTH, CALL_GET, NULL, 9, "caf\xE9");
    Widen(s_szLong, szLongText, 400);
    Sweep("OrnOutLog", SWEEP_BOTH, CALL_OUT, szLongText, 0, NULL);
    /* Three bytes a unit: more than the converter's first try makes room for. */
    for (i = 0; i < 299; ++i)
        szEuros[i] = 0x20AC;
    szEuros[299] = 0;
    Sweep("OrnOutLog of a text past its first size", SWEEP_BOTH, CALL_OUT, szEuros, 0, NULL);
    Sweep("OrnInitLogger", SWEEP_BOTH, CALL_INIT, s_szLogPath, 0, NULL);
    LoadsUnderLimits(argv[2]);
    s_pfnInitLogger(0, NULL);
    printf("c_host_sweep: %d cases failed\n", s_nFailures);
    return s_nFailures == 0 ? 0 : 1;
}
