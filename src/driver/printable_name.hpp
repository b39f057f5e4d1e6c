// SPDX-License-Identifier: MIT
// Names printed to the terminal. A stored name comes from an archive and an
// input name from a directory tree, both outside input: printed raw, a name
// holding an escape sequence could rewrite the user's terminal, one holding
// a newline could forge a line of the run's report, and one holding a
// bidirectional override could show its characters in another order than
// they are stored. Every message and listing that shows a stored or input
// name passes it through printable_name, which writes as \xHH each byte of
//   - a C0 control (0x00-0x1F) and DEL (0x7F);
//   - a C1 control: a raw byte 0x80-0x9F that is not part of a UTF-8
//     sequence (a terminal in an 8-bit mode takes 0x9B for CSI), and the
//     UTF-8 forms of U+0080-U+009F;
//   - a bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E,
//     U+2066-U+2069), in its UTF-8 form;
// and every other byte as it is: other UTF-8 text prints unchanged, and so do
// bytes 0xA0-0xFF outside UTF-8 sequences (names in an 8-bit character set).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

class PrintableName {
public:
    explicit PrintableName(std::string_view name) {
        text_.reserve(name.size());
        for (size_t k = 0; k < name.size();) {
            const size_t length = sequence_length(name, k);
            if (length == 0) {
                const auto byte = static_cast<unsigned char>(name[k]);
                if (byte < 0x20 || (byte >= 0x7f && byte <= 0x9f))
                    escape(name.substr(k, 1));
                else
                    text_ += name[k];
                ++k;
                continue;
            }
            const std::string_view sequence = name.substr(k, length);
            if (is_control(decode(sequence)))
                escape(sequence);
            else
                text_ += sequence;
            k += length;
        }
    }
    const char* c_str() const { return text_.c_str(); }

private:
    // The length of the well-formed UTF-8 sequence of two to four bytes at
    // `k` (no overlong forms, no surrogates, nothing past U+10FFFF), or 0
    // when none starts there (ASCII included).
    static size_t sequence_length(std::string_view s, size_t k) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
        const unsigned lead = byte(k);
        size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        if (k + length > s.size()) return 0;
        if (byte(k + 1) < low || byte(k + 1) > high) return 0;
        for (size_t i = 2; i < length; ++i)
            if (byte(k + i) < 0x80 || byte(k + i) > 0xBF) return 0;
        return length;
    }
    static uint32_t decode(std::string_view sequence) {
        const auto lead = static_cast<unsigned char>(sequence[0]);
        uint32_t c = lead & (0x7Fu >> sequence.size());
        for (size_t i = 1; i < sequence.size(); ++i) c = c << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
        return c;
    }
    static bool is_control(uint32_t c) {
        return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    }
    void escape(std::string_view bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            text_ += "\\x";
            text_ += kHex[byte >> 4];
            text_ += kHex[byte & 15];
        }
    }

    std::string text_;
};

// For a printf argument: printable_name(path).c_str() lives to the end of
// the full expression that prints it.
inline PrintableName printable_name(std::string_view name) { return PrintableName(name); }

}  // namespace vorlix
