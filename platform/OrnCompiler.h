// What the compiler offers and which sanitizer watches the build, told once here so
// that no other file tests a compiler's own macros. Every build of the project is
// gcc or clang (MinGW-w64 included); another compiler gets the plain forms.
#ifndef ORN_COMPILER_H
#define ORN_COMPILER_H

// ORN_SSE2: the SSE2 intrinsics are there, and with them the GNU builtins
// (__builtin_ctz) that the block loops use next to them.
#if defined(__SSE2__) && defined(__GNUC__)
#define ORN_SSE2 1
#include <emmintrin.h>
#endif

// ORN_SSE2_AT_RUN_TIME: a 32-bit x86 build whose baseline has no SSE2 (the 32-bit
// DLLs). A function marked ORN_SSE2_TARGET may use the SSE2 intrinsics all the same,
// and is called only where ornconv::CpuHasSse2 finds them. Where ORN_SSE2 holds,
// ORN_SSE2_TARGET marks nothing.
#if !defined(ORN_SSE2) && defined(__GNUC__) && defined(__i386__)
#define ORN_SSE2_AT_RUN_TIME 1
#define ORN_SSE2_TARGET __attribute__((target("sse2")))
#include <emmintrin.h>
#else
#define ORN_SSE2_TARGET
#endif

#if defined(__GNUC__)
// Inlined whatever the optimiser thinks of the function's size.
#define ORN_ALWAYS_INLINE inline __attribute__((always_inline))
// Kept out of its callers, so that a rare path does not fill a hot loop.
#define ORN_NOINLINE __attribute__((noinline))
// Everything the function calls inlined into it, as deep as the bodies are at hand
// (across files under link-time optimisation), except what is ORN_NOINLINE.
#define ORN_FLATTEN __attribute__((flatten))
// A condition that is almost never true, for the branch layout.
#define ORN_UNLIKELY(x) __builtin_expect(!!(x), 0)
// A function whose reads the address and thread sanitizers do not check: it reads
// whole blocks past a terminator, never across a page, which they cannot know.
#define ORN_UNCHECKED_READS __attribute__((no_sanitize("address", "thread")))
#else
#define ORN_ALWAYS_INLINE inline
#define ORN_NOINLINE
#define ORN_FLATTEN
#define ORN_UNLIKELY(x) (x)
#define ORN_UNCHECKED_READS
#endif

// ORN_X86_64_LINUX: GNU inline assembly for x86-64 Linux, with the system-call
// instruction and the kernel's register conventions.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define ORN_X86_64_LINUX 1
#endif

// clang tells its sanitizers by __has_feature, gcc by __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__ (gcc has no macro for LeakSanitizer alone).
#ifdef __has_feature
#define ORN_HAS_FEATURE(x) __has_feature(x)
#else
#define ORN_HAS_FEATURE(x) 0
#endif

// ORN_ASAN: AddressSanitizer.
#if ORN_HAS_FEATURE(address_sanitizer) || defined(__SANITIZE_ADDRESS__)
#define ORN_ASAN 1
#endif

// ORN_LSAN: LeakSanitizer, alone or as part of AddressSanitizer;
// <sanitizer/lsan_interface.h> is then there.
#if defined(ORN_ASAN) || ORN_HAS_FEATURE(leak_sanitizer)
#define ORN_LSAN 1
#endif

// ORN_TSAN: ThreadSanitizer.
#if ORN_HAS_FEATURE(thread_sanitizer) || defined(__SANITIZE_THREAD__)
#define ORN_TSAN 1
#endif

#endif  // ORN_COMPILER_H
