// SPDX-License-Identifier: MIT
// A message output that keeps what the driver prints on it, for tests that
// check the driver's texts: the text so far, and each piece as it came (a
// print is one piece).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/message_output.hpp"

namespace vorlix::testing {

class CapturedOutput {
public:
    CapturedOutput() : output_(MessageOutput::Backend{this, &CapturedOutput::append, &CapturedOutput::flushed}) {}
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    MessageOutput* get() { return &output_; }
    const std::string& text() const { return text_; }
    const std::vector<std::string>& pieces() const { return pieces_; }
    int flushes() const { return flushes_; }

private:
    static bool append(void* context, std::string_view text) {
        auto* self = static_cast<CapturedOutput*>(context);
        self->text_ += text;
        self->pieces_.emplace_back(text);
        return true;
    }
    static bool flushed(void* context) {
        ++static_cast<CapturedOutput*>(context)->flushes_;
        return true;
    }

    std::string text_;
    std::vector<std::string> pieces_;
    int flushes_ = 0;
    MessageOutput output_;
};

}  // namespace vorlix::testing
