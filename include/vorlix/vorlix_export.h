/* SPDX-License-Identifier: MIT */
/* VORLIX_API marks the names the vorlix library exports. The library is
 * compiled with every other name hidden, so that the shared object offers
 * its public interface only (the internals can change without breaking a
 * program linked against it); the mark gives the public names the default
 * visibility back; in a program's own code it changes nothing. */
#ifndef VORLIX_EXPORT_H
#define VORLIX_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VORLIX_API __attribute__((visibility("default")))
#else
#define VORLIX_API
#endif

#endif /* VORLIX_EXPORT_H */
