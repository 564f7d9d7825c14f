/* A C host that loads and unloads the built library as a plugin host does, run by
 * plugin_cycle_test: many cycles of dlopen, calls and dlclose, of one copy, of two
 * copies unloaded in the other order than they were loaded (a plugin that brings
 * its own copy), and of the debug and the release library together when it is
 * given both. Every cycle must load, and a cycle that makes no logger must give
 * back its heap, measured as the bytes in use (mallinfo2) over many cycles, less
 * than 1 KiB a cycle. Each cycle also throws inside the library: a load with every
 * heap request failing, whose std::bad_alloc comes from the run-time's emergency
 * pool; and a thread of its own sets the library's last error and ends only after
 * the library is gone. A cycle that closes its log with OrnInitLogger(0, NULL)
 * before the unload must give the log's descriptor back. At the end the process
 * holds no more thread-specific keys than before.
 *
 *   plugin_cycle_host FOLDER LIBRARY [LIBRARY2]
 * With one library it is copied into FOLDER twice, under other names, for the two
 * copies. Exit status 0 when every case held; a case that did not is named on
 * stderr. */
#include "Ornlib.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CYCLE_WARM_UP = 20, CYCLE_COUNT = 1000, CYCLE_LOG_COUNT = 100, CYCLE_GOAL_BYTES = 1024 };

extern void* __libc_malloc(size_t nSize);
extern void* __libc_calloc(size_t nCount, size_t nSize);
extern void* __libc_realloc(void* pBlock, size_t nSize);
extern void __libc_free(void* pBlock);

/* The seam: while the flag of a thread is set, its heap requests fail. The flag
 * lies in the program's own thread data, which needs no heap. */
static __thread int t_bStarved;

void* malloc(size_t nSize)
{
    if (t_bStarved) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(nSize);
}

void* calloc(size_t nCount, size_t nSize)
{
    if (t_bStarved) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(nCount, nSize);
}

void* realloc(void* pBlock, size_t nSize)
{
    if (t_bStarved) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(pBlock, nSize);
}

void free(void* pBlock)
{
    __libc_free(pBlock);
}

typedef int(ORN_CALL* InitLoggerFn)(int, const OrnChar16*);
typedef int(ORN_CALL* OutLogFn)(const OrnChar16*, int);
typedef int(ORN_CALL* LoadMessagesFn)(const OrnChar16*);
typedef const OrnChar16*(ORN_CALL* GetMsgFn)(int);

/* One loaded library and its exports. */
struct Library {
    void* hModule;
    InitLoggerFn pfnInitLogger;
    OutLogFn pfnOutLog;
    LoadMessagesFn pfnLoadMessages;
    GetMsgFn pfnGetMsg;
};

static int s_nFailures;              /* cases that did not hold */
static OrnChar16 s_szMsgPath[1024];  /* a message file of three lines */
static OrnChar16 s_szLongPath[1024]; /* a path past the library's inline buffer, naming nothing */
static OrnChar16 s_szLogPath[1024];  /* the log of the cycles that make a logger */

static void Fail(const char* pszCase, long nCycle, const char* pszWhat)
{
    fprintf(stderr, "plugin_cycle_host: %s, cycle %ld: %s\n", pszCase, nCycle, pszWhat);
    ++s_nFailures;
}

/* The UTF-16 form of an ASCII text. */
static void Widen(const char* pszText, OrnChar16* pszOut, size_t nOut)
{
    size_t i = 0;
    for (; pszText[i] && i + 1 < nOut; ++i)
        pszOut[i] = (OrnChar16)(unsigned char)pszText[i];
    pszOut[i] = 0;
}

static int Load(const char* pszPath, struct Library* pLib)
{
    pLib->hModule = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
    if (!pLib->hModule)
        return 0;
    pLib->pfnInitLogger = (InitLoggerFn)dlsym(pLib->hModule, "OrnInitLogger");
    pLib->pfnOutLog = (OutLogFn)dlsym(pLib->hModule, "OrnOutLog");
    pLib->pfnLoadMessages = (LoadMessagesFn)dlsym(pLib->hModule, "OrnLoadMessages");
    pLib->pfnGetMsg = (GetMsgFn)dlsym(pLib->hModule, "OrnGetMsg");
    return pLib->pfnInitLogger && pLib->pfnOutLog && pLib->pfnLoadMessages && pLib->pfnGetMsg;
}

static int Unload(struct Library* pLib)
{
    return dlclose(pLib->hModule) == 0;
}

/* A thread that sets the library's last error and ends once the library is
 * unloaded, told by bGo. */
struct Straggler {
    struct Library* pLib;
    pthread_mutex_t Mutex;
    pthread_cond_t Cond;
    int bCalled; /* the call is done */
    int bGo;     /* the library is unloaded: end */
    int nResult; /* OrnLoadMessages of the long path */
};

static void* RunStraggler(void* pContext)
{
    struct Straggler* p = (struct Straggler*)pContext;
    const int nResult = p->pLib->pfnLoadMessages(s_szLongPath);
    pthread_mutex_lock(&p->Mutex);
    p->nResult = nResult;
    p->bCalled = 1;
    pthread_cond_broadcast(&p->Cond);
    while (!p->bGo)
        pthread_cond_wait(&p->Cond, &p->Mutex);
    pthread_mutex_unlock(&p->Mutex);
    return NULL;
}

/* What a cycle does with a library that makes no logger: a load, three lookups, a
 * line without a logger, a load that meets no heap at all. 1 when each gave its
 * documented result. */
static int Use(struct Library* pLib)
{
    const OrnChar16* pszText;
    int bOk = pLib->pfnLoadMessages(s_szMsgPath) == 1;
    pszText = pLib->pfnGetMsg(2);
    bOk = bOk && pszText && pszText[0] == 't' && pszText[1] == 'w' && pszText[2] == 'o' && pszText[3] == 0;
    pszText = pLib->pfnGetMsg(77);
    bOk = bOk && pszText && pszText[0] == 'M' && pszText[3] == '7' && pszText[5] == 0;
    bOk = bOk && pLib->pfnOutLog(s_szMsgPath, 0) == 0;
    t_bStarved = 1;
    bOk = pLib->pfnLoadMessages(s_szMsgPath) == 0 && bOk;
    t_bStarved = 0;
    pszText = pLib->pfnGetMsg(1);
    return bOk && pszText && pszText[0] == 'o' && pszText[3] == 0;
}

static size_t HeapInUse(void)
{
    return mallinfo2().uordblks;
}

/* Cycles of the libraries given (one, or two loaded in order and unloaded in the
 * same order, so that the first loaded goes first): every load must succeed, and
 * the heap in use may grow by less than CYCLE_GOAL_BYTES a cycle after the first
 * CYCLE_WARM_UP. */
static void Cycles(const char* pszCase, const char* const* apszLibraries, int nLibraries)
{
    const int nFailuresBefore = s_nFailures;
    size_t nAfterWarmUp = 0;
    long nCycle;
    for (nCycle = 0; nCycle < CYCLE_WARM_UP + CYCLE_COUNT; ++nCycle) {
        struct Library aLibs[2];
        struct Straggler Late;
        pthread_t Thread;
        int i;
        for (i = 0; i < nLibraries; ++i) {
            if (!Load(apszLibraries[i], &aLibs[i])) {
                Fail(pszCase, nCycle, dlerror());
                while (--i >= 0)
                    Unload(&aLibs[i]);
                return;
            }
        }
        memset(&Late, 0, sizeof(Late));
        Late.pLib = &aLibs[nLibraries - 1];
        pthread_mutex_init(&Late.Mutex, NULL);
        pthread_cond_init(&Late.Cond, NULL);
        if (pthread_create(&Thread, NULL, RunStraggler, &Late) != 0) {
            Fail(pszCase, nCycle, "no thread");
            return;
        }
        pthread_mutex_lock(&Late.Mutex);
        while (!Late.bCalled)
            pthread_cond_wait(&Late.Cond, &Late.Mutex);
        pthread_mutex_unlock(&Late.Mutex);
        if (Late.nResult != 0)
            Fail(pszCase, nCycle, "a load of a missing file did not give 0");
        for (i = 0; i < nLibraries; ++i) {
            if (!Use(&aLibs[i]))
                Fail(pszCase, nCycle, "a call did not give its documented result");
        }
        for (i = 0; i < nLibraries; ++i) {
            if (!Unload(&aLibs[i]))
                Fail(pszCase, nCycle, dlerror());
        }
        pthread_mutex_lock(&Late.Mutex);
        Late.bGo = 1;
        pthread_cond_broadcast(&Late.Cond);
        pthread_mutex_unlock(&Late.Mutex);
        pthread_join(Thread, NULL);
        pthread_cond_destroy(&Late.Cond);
        pthread_mutex_destroy(&Late.Mutex);
        if (s_nFailures > nFailuresBefore)
            return;
        if (nCycle + 1 == CYCLE_WARM_UP)
            nAfterWarmUp = HeapInUse();
    }
    {
        const double dPerCycle = ((double)HeapInUse() - (double)nAfterWarmUp) / CYCLE_COUNT;
        printf("plugin_cycle_host: %s: %d cycles, %.1f bytes of heap kept a cycle\n", pszCase, CYCLE_COUNT, dPerCycle);
        if (dPerCycle >= CYCLE_GOAL_BYTES)
            Fail(pszCase, nCycle, "a cycle keeps 1 KiB of heap or more");
    }
}

/* The process's open descriptors. */
static int OpenDescriptors(void)
{
    DIR* pDir = opendir("/proc/self/fd");
    int n = 0;
    if (!pDir)
        return -1;
    while (readdir(pDir))
        ++n;
    closedir(pDir);
    return n;
}

/* Cycles that make a logger, log a line and close the log with
 * OrnInitLogger(0, NULL) before the unload: the descriptors open afterwards are
 * those of before. The heap that the kept loggers hold is shown, not judged. */
static void LogClosedBeforeUnload(const char* pszLibrary)
{
    const int nBefore = OpenDescriptors();
    const size_t nHeapBefore = HeapInUse();
    long nCycle;
    int nAfter;
    for (nCycle = 0; nCycle < CYCLE_LOG_COUNT; ++nCycle) {
        struct Library Lib;
        if (!Load(pszLibrary, &Lib)) {
            Fail("the log closed before unloading", nCycle, dlerror());
            return;
        }
        if (Lib.pfnInitLogger(0, s_szLogPath) != 1 || Lib.pfnOutLog(s_szLogPath, 0) != 1 ||
            Lib.pfnInitLogger(0, NULL) != 1)
            Fail("the log closed before unloading", nCycle, "a call did not give 1");
        Unload(&Lib);
    }
    nAfter = OpenDescriptors();
    printf("plugin_cycle_host: the log closed before unloading: %d cycles, %d descriptors more, %.1f bytes of heap "
           "kept a cycle with the logger\n",
           CYCLE_LOG_COUNT, nAfter - nBefore, ((double)HeapInUse() - (double)nHeapBefore) / CYCLE_LOG_COUNT);
    if (nBefore < 0 || nAfter != nBefore)
        Fail("the log closed before unloading", nCycle, "the log's descriptors were not given back");
}

static int CopyFile(const char* pszFrom, const char* pszTo)
{
    char aBuffer[65536];
    FILE* pIn = fopen(pszFrom, "rb");
    FILE* pOut = pIn ? fopen(pszTo, "wb") : NULL;
    size_t n;
    int bOk = pOut != NULL;
    while (bOk && (n = fread(aBuffer, 1, sizeof(aBuffer), pIn)) > 0)
        bOk = fwrite(aBuffer, 1, n, pOut) == n;
    bOk = bOk && !ferror(pIn);
    if (pIn)
        fclose(pIn);
    if (pOut && fclose(pOut) != 0)
        bOk = 0;
    return bOk;
}

/* The lowest thread-specific key free now. */
static pthread_key_t FreeKey(void)
{
    pthread_key_t Key;
    if (pthread_key_create(&Key, NULL) != 0)
        return (pthread_key_t)-1;
    pthread_key_delete(Key);
    return Key;
}

int main(int argc, char** argv)
{
    char szPath[1024];
    char szCopies[2][1024];
    const char* apszPair[2];
    char szLong[400];
    FILE* pFile;
    pthread_key_t KeyBefore;
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: plugin_cycle_host FOLDER LIBRARY [LIBRARY2]\n");
        return 2;
    }
    snprintf(szPath, sizeof(szPath), "%s/cycle.msg", argv[1]);
    Widen(szPath, s_szMsgPath, 1024);
    pFile = fopen(szPath, "wb");
    if (!pFile || fputs("1=one\n2=two\n3=three\n", pFile) < 0 || fclose(pFile) != 0)
        return 2;
    memset(szLong, 'x', sizeof(szLong) - 1);
    szLong[sizeof(szLong) - 1] = 0;
    snprintf(szPath, sizeof(szPath), "%s/%s.msg", argv[1], szLong);
    Widen(szPath, s_szLongPath, 1024);
    snprintf(szPath, sizeof(szPath), "%s/cycle.log", argv[1]);
    Widen(szPath, s_szLogPath, 1024);
    if (argc == 4) {
        apszPair[0] = argv[2];
        apszPair[1] = argv[3];
    } else {
        int i;
        for (i = 0; i < 2; ++i) {
            snprintf(szCopies[i], sizeof(szCopies[i]), "%s/copy%d-%s", argv[1], i + 1,
                     strrchr(argv[2], '/') ? strrchr(argv[2], '/') + 1 : argv[2]);
            if (!CopyFile(argv[2], szCopies[i])) {
                fprintf(stderr, "plugin_cycle_host: cannot copy %s to %s\n", argv[2], szCopies[i]);
                return 2;
            }
            apszPair[i] = szCopies[i];
        }
    }

    KeyBefore = FreeKey();
    Cycles("one library", apszPair, 1);
    Cycles(argc == 4 ? "two libraries, the first loaded unloaded first" : "two copies, the first loaded unloaded first",
           apszPair, 2);
    LogClosedBeforeUnload(apszPair[0]);
    if (FreeKey() != KeyBefore)
        Fail("thread-specific keys", 0, "the library left a key behind");
    printf("plugin_cycle_host: %d cases failed\n", s_nFailures);
    return s_nFailures == 0 ? 0 : 1;
}
