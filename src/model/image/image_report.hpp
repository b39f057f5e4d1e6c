// SPDX-License-Identifier: MIT
// What an image model recognised, and where it goes. Each image header
// found is reported once, in compression and extraction alike. Models never
// print: whoever builds the models hands them a receiver (the driver prints
// "JPEG %dx%d ", "BMP %dx%d " or "TIFF %dx%dx%d " in the file's line; the
// compression pipeline queues them to show at the byte where a
// single-threaded run shows them). Without a receiver reports are dropped.
// Reports come at most once per image header, never per bit, so the
// indirect call costs nothing on the per-bit path.
#pragma once

namespace vorlix {

struct ImageReport {
    enum class Format { JPEG, BMP, TIFF };
    Format format;
    int width;
    int height;
    int samples;  // TIFF: samples per pixel; 0 for the others
};

// A plain function and its context; empty: reports are dropped.
struct ImageReports {
    void (*receive)(void* context, const ImageReport& report) = nullptr;
    void* context = nullptr;

    void operator()(const ImageReport& report) const {
        if (receive) receive(context, report);
    }
};

}  // namespace vorlix
