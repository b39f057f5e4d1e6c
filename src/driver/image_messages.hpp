// SPDX-License-Identifier: MIT
// How the driver shows what the image models recognised: "JPEG %dx%d ",
// "BMP %dx%d " or "TIFF %dx%dx%d " on the console's reports, in the line of
// the file being coded or decoded, flushed at once.
#pragma once

#include "driver/message_output.hpp"
#include "model/image/image_report.hpp"

namespace vorlix {

void print_image_report(MessageOutput& out, const ImageReport& report);

// Image reports of a run printed on `out` (which must outlive the run).
ImageReports image_reports_printed_on(MessageOutput& out);

}  // namespace vorlix
