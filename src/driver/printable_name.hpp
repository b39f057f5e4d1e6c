// SPDX-License-Identifier: MIT
// Names printed to the terminal. A stored name comes from an archive and an
// input name from a directory tree, both outside input: printed raw, a name
// holding an escape sequence could rewrite the user's terminal, and one
// holding a newline could forge a line of the run's report. Every message
// that shows a stored or input name passes it through printable_name, which
// writes each control byte (0x00-0x1F and 0x7F) as \xHH and every other byte
// as it is (UTF-8 names print unchanged).
#pragma once

#include <string>
#include <string_view>

namespace vorlix {

class PrintableName {
public:
    explicit PrintableName(std::string_view name) {
        static constexpr char kHex[] = "0123456789abcdef";
        text_.reserve(name.size());
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                text_ += "\\x";
                text_ += kHex[byte >> 4];
                text_ += kHex[byte & 15];
            } else {
                text_ += c;
            }
        }
    }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

// For a printf argument: printable_name(path).c_str() lives to the end of
// the full expression that prints it.
inline PrintableName printable_name(std::string_view name) { return PrintableName(name); }

}  // namespace vorlix
