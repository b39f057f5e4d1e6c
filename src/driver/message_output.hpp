// SPDX-License-Identifier: MIT
// Where the driver prints: one channel of a run's messages (its reports, or
// its warnings). Each print hands its whole text to the receiver in one
// piece, at once, so a receiver that keeps the two channels apart still gets
// every message whole, live and in the order the run printed them. The
// receiver is a plain function pair and its context, as for the byte sinks:
// a stdio stream, the library caller's message sink, the command line's
// console, a test's string, or nothing at all.
//
// The receiver's first failure is kept: later texts are dropped, and
// failed() says so (a compress run asks before its archive takes its name,
// so that a caller who could not be told sees the run fail). A print is
// formatted in a buffer on the stack, and only a text longer than that
// takes a string: printing costs no allocation in the common case.
#pragma once

#include <cstdio>
#include <string_view>

namespace vorlix {

class MessageOutput {
public:
    struct Backend {
        void* context = nullptr;
        // Hands on all of `text` (never empty); false if it could not.
        // Null: every text is dropped, unformatted.
        bool (*write)(void* context, std::string_view text) = nullptr;
        // Hands on whatever the receiver holds back; false if it could
        // not. Null: nothing is held back.
        bool (*flush)(void* context) = nullptr;
    };

    // Drops every text.
    MessageOutput() = default;
    explicit MessageOutput(const Backend& backend) : backend_(backend) {}
    // The run's objects keep its address.
    MessageOutput(const MessageOutput&) = delete;
    MessageOutput& operator=(const MessageOutput&) = delete;

    void write(std::string_view text);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();

    // A text could not be handed on (or formatted): the rest were dropped.
    bool failed() const { return failed_; }

private:
    // Texts up to this length are formatted without an allocation.
    static constexpr int kStackText = 1024;

    Backend backend_;
    bool failed_ = false;
};

// A stdio stream as a receiver: each text is one fwrite, and a flush is
// fflush; a short write or a failed flush is a failure. The stream's own
// buffering stays as its owner set it.
MessageOutput::Backend stdio_backend(std::FILE* stream);

}  // namespace vorlix
