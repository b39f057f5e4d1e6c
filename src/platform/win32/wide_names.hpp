// SPDX-License-Identifier: MIT
// Names cross into Windows as UTF-16 and come back as UTF-8: inside vorlix
// (and in every archive) a name is UTF-8 on every system, and only the wide
// calls of Windows see it otherwise, so no name ever passes through the ANSI
// code page. A name that is not valid UTF-8 (or, coming back, not valid
// UTF-16) converts to an empty result, which every caller treats as a
// failure (EINVAL): it is refused rather than changed.
#pragma once

#include <string>

namespace vorlix::platform {

std::wstring wide_name(const char* utf8);
// A path for the wide file calls: wide_name's, and past Windows' old limit
// of 260 characters the full path in the \\?\ form (which has no such limit
// and takes names as they are), with "\" for every "/".
std::wstring system_path(const char* utf8);
std::string utf8_name(const wchar_t* wide, size_t length);

}  // namespace vorlix::platform
