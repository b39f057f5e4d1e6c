// SPDX-License-Identifier: MIT
#include "driver/image_messages.hpp"

namespace vorlix {

// Turns an image report into a short text on a message output, either called directly or through
// the callback that image_reports_printed_on builds.
void print_image_report(MessageOutput& out, const ImageReport& report) {
    switch (report.format) {
        case ImageReport::Format::JPEG:
            out.print("JPEG %dx%d ", report.width, report.height);
            break;
        case ImageReport::Format::BMP:
            out.print("BMP %dx%d ", report.width, report.height);
            break;
        case ImageReport::Format::TIFF:
            out.print("TIFF %dx%dx%d ", report.width, report.height, report.samples);
            break;
    }
    out.flush();
}

ImageReports image_reports_printed_on(MessageOutput& out) {
    // The lambda captures nothing; the stream's address travels beside it as the context pointer
    // and is cast back here.
    return {[](void* context, const ImageReport& report) {
                print_image_report(*static_cast<MessageOutput*>(context), report);
            },
            &out};
}

}  // namespace vorlix
