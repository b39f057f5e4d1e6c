// SPDX-License-Identifier: MIT
// Printable names: every control a terminal acts on is shown as \xHH (each
// byte of it), every other byte as it is, so that a name can neither move the
// cursor, recolour or reorder the text nor forge a line, while ordinary UTF-8
// and 8-bit names print unchanged.
#include "driver/printable_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

TEST(PrintableName, EscapesEveryControlAndNothingElse) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "notes/a.txt", "notes/a.txt"},
        {"C0 controls", std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f"},
        {"escape sequence", "red\x1b[31m", "red\\x1b[31m"},
        {"line end", "a\r\nb", "a\\x0d\\x0ab"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"8-bit CSI", "a\x9b" "31m", "a\\x9b31m"},
        {"raw C1 range ends", "\x80\x9f", "\\x80\\x9f"},
        {"UTF-8 C1: U+0080 and U+009B", "\xc2\x80 \xc2\x9b", "\\xc2\\x80 \\xc2\\x9b"},
        {"UTF-8 C1 end: U+009F", "\xc2\x9f", "\\xc2\\x9f"},
        {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
        {"right-to-left override U+202E", "evil\xe2\x80\xaetxt.exe", "evil\\xe2\\x80\\xaetxt.exe"},
        {"embeddings and overrides U+202A..U+202D", "\xe2\x80\xaa\xe2\x80\xad", "\\xe2\\x80\\xaa\\xe2\\x80\\xad"},
        {"isolates U+2066..U+2069", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
        {"marks U+200E, U+200F, U+061C", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
        {"neighbours U+2029, U+202F, U+2065, U+206A", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"ordinary UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"Latin-1 letters", "caf\xe9 \xff", "caf\xe9 \xff"},
        // Its continuation byte 0x80 is a C1 control once the sequence is not whole.
        {"cut sequence", "\xe2\x80", "\xe2\\x80"},
        {"overlong form of U+001B", "\xc0\x9b", "\xc0\\x9b"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_name(c.name).c_str(), c.shown) << c.what;
}

}  // namespace
}  // namespace vorlix
