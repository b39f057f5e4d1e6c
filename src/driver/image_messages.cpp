// SPDX-License-Identifier: MIT
#include "driver/image_messages.hpp"

namespace vorlix {

void print_image_report(std::FILE* out, const ImageReport& report) {
    switch (report.format) {
        case ImageReport::Format::JPEG:
            std::fprintf(out, "JPEG %dx%d ", report.width, report.height);
            break;
        case ImageReport::Format::BMP:
            std::fprintf(out, "BMP %dx%d ", report.width, report.height);
            break;
        case ImageReport::Format::TIFF:
            std::fprintf(out, "TIFF %dx%dx%d ", report.width, report.height, report.samples);
            break;
    }
    std::fflush(out);
}

ImageReports image_reports_printed_on(std::FILE* out) {
    return {[](void* context, const ImageReport& report) { print_image_report(static_cast<std::FILE*>(context), report); },
            out};
}

}  // namespace vorlix
