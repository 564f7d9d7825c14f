/* Ornlib host interface: a file logger with a debug-level threshold and a
 * catalogue of numbered messages handed out as UTF-16. Usable from C (C89 on) and
 * C++ (C++98 on).
 *
 * Windows: the exports use __stdcall and are named in the export table with the
 * stdcall decoration (_OrnGetMsg@4 and so on); texts are wchar_t.
 * Elsewhere: plain C names and the platform's default calling convention; texts
 * are char16_t (in C before C11 and in C++98, unsigned short, the same type). */
#ifndef ORNLIB_H
#define ORNLIB_H

/* The version of this interface and of the library built with it. The build reads
 * it from here, so these five lines are the one place the version is written: the
 * four numbers, and the release's own name, which the Windows DLLs' version
 * resource gives as the text of their file version. A host compares the numbers at
 * build time:
 *   #if ORNLIB_VERSION >= ORNLIB_MAKE_VERSION(2, 7, 1, 0) */
#define ORNLIB_VERSION_MAJOR 2
#define ORNLIB_VERSION_MINOR 7
#define ORNLIB_VERSION_PATCH 1
#define ORNLIB_VERSION_TWEAK 2
#define ORNLIB_RELEASE_NAME "2.7a2"

/* The macros are laid out by hand: the nesting of the platform choices shows in the indentation. */
/* clang-format off */
/* One number per version, ordered as the versions are (each part below 100). */
#define ORNLIB_MAKE_VERSION(major, minor, patch, tweak) \
    ((major) * 1000000L + (minor) * 10000L + (patch) * 100L + (tweak))
#define ORNLIB_VERSION \
    ORNLIB_MAKE_VERSION(ORNLIB_VERSION_MAJOR, ORNLIB_VERSION_MINOR, ORNLIB_VERSION_PATCH, ORNLIB_VERSION_TWEAK)

/* The version as text, "2.7.1.2". */
#define ORNLIB_STRINGIZE_(x) #x
#define ORNLIB_STRINGIZE(x) ORNLIB_STRINGIZE_(x)
#define ORNLIB_VERSION_STRING \
    ORNLIB_STRINGIZE(ORNLIB_VERSION_MAJOR) "." ORNLIB_STRINGIZE(ORNLIB_VERSION_MINOR) "." \
    ORNLIB_STRINGIZE(ORNLIB_VERSION_PATCH) "." ORNLIB_STRINGIZE(ORNLIB_VERSION_TWEAK)

#ifdef _WIN32
#  include <stddef.h> /* wchar_t, which C has no keyword for */
#  define ORN_CALL __stdcall
#  if defined(ORNLIB_BUILDING)
     /* the module-definition file names the exports */
#    define ORN_API
#  else
#    define ORN_API __declspec(dllimport)
#  endif
typedef wchar_t OrnChar16;
#else
#  define ORN_CALL
#  if defined(ORNLIB_BUILDING)
#    define ORN_API __attribute__((visibility("default")))
#  else
#    define ORN_API
#  endif
#  if defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t OrnChar16;
#  elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#    include <uchar.h>
typedef char16_t OrnChar16;
#  else
/* C++98 has no char16_t, C before C11 no <uchar.h>: the 16-bit type that
 * char16_t stands for in C. */
typedef unsigned short OrnChar16;
#  endif
#endif
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the log file at pszPath (truncating it) and the global logger, replacing
 * an earlier one. Debug lines of level 1 to nLevel are kept. 1 when a logger exists
 * afterwards (also when the file could not be opened), 0 when none could be made. */
ORN_API int ORN_CALL OrnInitLogger(int nLevel, const OrnChar16* pszPath);

/* Writes pszText as one line: always for nLevel 0, for a debug line when nLevel is
 * at most the debug level. 0 when there is no logger, else 1. */
ORN_API int ORN_CALL OrnOutLog(const OrnChar16* pszText, int nLevel);

/* Loads the message file at pszMsgFilePath, replacing the catalogue once the file
 * is open. 1 when the whole file was read, 0 when it could not be opened, a
 * message number out of order stopped the load or a read error did. */
ORN_API int ORN_CALL OrnLoadMessages(const OrnChar16* pszMsgFilePath);

/* The text of message nMsgNum, or "Msg" and the number when the catalogue has none.
 * The text belongs to the library and stays valid until the next OrnGetMsg, the
 * next OrnLoadMessages that opens its file, or the unloading of the library. */
ORN_API const OrnChar16* ORN_CALL OrnGetMsg(int nMsgNum);

/* Releases a block of the library's own C run-time heap. 0 for null, else 1. */
ORN_API int ORN_CALL OrnFreeMemory(void* pMem);

#ifdef __cplusplus
}
#endif

#endif /* ORNLIB_H */
