// SPDX-License-Identifier: MIT
// The program's start on Windows: UTF-8 arguments from the wide command
// line, with Windows' separator `\` turned into the `/` the rest of the
// program uses, and binary standard streams.
#include "platform/program_start.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/win32/wide_names.hpp"

namespace vorlix::platform {

ProgramStart::ProgramStart(int argc, char** argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int k = 0; k < count; ++k) words_.push_back(utf8_name(wide[k], std::wcslen(wide[k])));
        LocalFree(wide);
    } else {
        words_.assign(argv, argv + argc);
    }
    // On Windows a `\` in a path is a separator, as `/` is: a user's
    // `dir\file` is the file `file` in `dir`. The program and its archives
    // know only `/` (a stored name never holds `\`), so every argument after
    // the program's own name takes `/` here, where the command line enters;
    // the byte 0x5C never occurs inside a UTF-8 sequence. An option has none.
    for (size_t k = 1; k < words_.size(); ++k) {
        for (char& c : words_[k]) {
            if (c == '\\') c = '/';
        }
    }
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
}

}  // namespace vorlix::platform
