// SPDX-License-Identifier: MIT
// The one home of the compiler hints and build switches the code writes as
// words: prefetch hints, huge-page blocks, forced inlining, cold paths and
// internal checks. Written through these names, each switch holds everywhere at once:
// the straightforward build (CMake option VORLIX_STRAIGHTFORWARD_BUILD, the
// baseline bench/compare.sh measures against) turns every prefetch hint into
// nothing and maps no block on huge pages, and a build with NDEBUG (every
// release build) compiles the checks out. None of them changes what a run
// computes.
#pragma once

#include <cassert>

// A hint that the cache line holding `address` is wanted soon: for reading
// (VORLIX_PREFETCH) or for writing (VORLIX_PREFETCH_WRITE). The address is
// still evaluated in the straightforward build, so the two builds read alike.
#if defined(VORLIX_STRAIGHTFORWARD_BUILD)
#define VORLIX_PREFETCH(address) static_cast<void>(address)
#define VORLIX_PREFETCH_WRITE(address) static_cast<void>(address)
#else
#define VORLIX_PREFETCH(address) __builtin_prefetch(address)
#define VORLIX_PREFETCH_WRITE(address) __builtin_prefetch((address), 1)
#endif

// Whether large tables may be mapped on huge pages (the tracked arrays);
// the straightforward build takes every block from calloc.
#if defined(VORLIX_STRAIGHTFORWARD_BUILD)
#define VORLIX_HUGE_PAGE_BLOCKS 0
#else
#define VORLIX_HUGE_PAGE_BLOCKS 1
#endif

// For the steps of a hot loop kept in their own functions for the reader:
// the loop's code stays one piece whatever the compiler's inlining limits.
#define VORLIX_ALWAYS_INLINE [[gnu::always_inline]] inline

// For the rare branch of a function that is inlined into a hot loop (a
// set-up done once): kept out of the loop's code, so that the loop stays
// small enough for the inliner and the registers.
#define VORLIX_COLD [[gnu::noinline, gnu::cold]]

// A check of the caller's side of a contract on a hot path (limits nothing
// checks at run time in a release build). Debug builds stop at a broken one.
#define VORLIX_ASSERT(condition) assert(condition)
