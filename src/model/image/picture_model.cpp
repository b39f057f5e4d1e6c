// SPDX-License-Identifier: MIT
// PictureModel: BMP/TIFF recognition and pixel prediction (see
// picture_model.hpp).
//
// All arithmetic on header fields and positions is signed 32-bit with
// wrap-around, done in uint32_t and converted, because hostile headers make
// the products overflow and both sides of the coder must still agree.
// Recognition runs at byte boundaries only; the six counter tables learn on
// every bit of an active image and keep their last counter across gaps.
#include "model/image/picture_model.hpp"


#include "model/primitives/context_hash.hpp"
#include "model/primitives/probability_domain.hpp"

namespace vorlix {

namespace {

int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t add32(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub32(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t mul32(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

constexpr int32_t kBmpSignatureOffset = 54;  // header bytes before the pixel data
constexpr int32_t kMaxBmpRowWidth = 196608;
constexpr int32_t kMaxBmpHeight = 65536;
constexpr uint32_t kTiffSignature = 0x49492A00;        // "II", 42, 0
constexpr uint32_t kTiffFirstDirectoryAt8 = 0x08000000;  // little-endian 8
constexpr int32_t kTiffDirectoryDelay = 200;  // bytes after the signature when the directory is read

}  // namespace

PictureModel::PictureModel(RunContext& run, ImageReports reports)
    : run_(&run),
      neighbours_(run, run.table_size(131072)),
      gradient_(run, run.table_size(131072)),
      left_slope_(run, run.table_size(131072)),
      up_slope_(run, run.table_size(131072)),
      right_gradient_(run, run.table_size(131072)),
      spread_(run, run.table_size(262144)),
      pixels_(run, 8, level_table(run, 18)),
      reports_(reports) {}

int32_t PictureModel::le16_at(int32_t x) const { return byte_at(x) | byte_at(add32(x, 1)) << 8; }

int32_t PictureModel::le32_at(int32_t x) const {
    return wrap(static_cast<uint32_t>(byte_at(x)) | static_cast<uint32_t>(byte_at(add32(x, 1))) << 8 |
                static_cast<uint32_t>(byte_at(add32(x, 2))) << 16 |
                static_cast<uint32_t>(byte_at(add32(x, 3))) << 24);
}

void PictureModel::find_bmp_header(int32_t p) {
    const int32_t start = sub32(p, kBmpSignatureOffset);
    // The little-endian word k bytes back begins at p - k.
    auto le32_back = [&](int32_t k) { return le32_at(sub32(p, k)); };
    if (byte_at(start) != 'B' || byte_at(add32(start, 1)) != 'M' || le32_back(44) != 54 || le32_back(40) != 40 ||
        le32_back(24) != 0)
        return;
    // The width is rounded up to a multiple of 4 pixels, not padded to the
    // BMP row length; the format depends on this reading.
    row_width_ = mul32(3, wrap(static_cast<uint32_t>(add32(le32_back(36), 3)) & ~3u));
    const int32_t height = le32_back(32);
    if (row_width_ >= kMaxBmpRowWidth || height >= kMaxBmpHeight) {
        image_end_ = p;
        return;
    }
    image_end_ = add32(p, mul32(row_width_, height));
    reports_({ImageReport::Format::BMP, row_width_ / 3, height, 0});
}

void PictureModel::find_tiff_header(int32_t p) {
    const uint32_t last_four = run_->state.last_four;
    if (last_four == kTiffSignature) tiff_start_ = p;
    const int32_t d = sub32(p, tiff_start_);
    if (d == 4 && last_four != kTiffFirstDirectoryAt8) {
        tiff_start_ = 0;
        return;
    }
    if (tiff_start_ != 0 && d == kTiffDirectoryDelay) examine_tiff_directory(p);
}

void PictureModel::examine_tiff_directory(int32_t p) {
    int32_t entries = le16_at(add32(tiff_start_, 4));
    row_width_ = 0;
    int32_t width = 0, height = 0, compression = 0, samples = 0;
    int32_t e = add32(tiff_start_, 6);
    // Only the first n - 1 entries are looked at, and no entry that is not
    // wholly behind p - 12: both limits are part of the format.
    for (;;) {
        --entries;
        if (entries <= 0) break;
        const int32_t tag = le16_at(e);
        const int32_t type = le16_at(add32(e, 2));
        const int32_t count = le32_at(add32(e, 4));
        const int32_t value = le32_at(add32(e, 8));
        if ((type == 3 || type == 4) && count == 1) {
            if (tag == 256) width = value;
            else if (tag == 257) height = value;
            else if (tag == 259) compression = value;
            else if (tag == 277) samples = value;
        }
        e = add32(e, 12);
        if (e >= sub32(p, 12)) break;
    }
    if (width > 0 && height > 0 && mul32(width, height) > 50 && compression == 1 && (samples == 1 || samples == 3)) {
        image_end_ = add32(tiff_start_, mul32(mul32(width, height), samples));
        row_width_ = mul32(width, samples);
    }
    if (image_end_ > p) {
        reports_({ImageReport::Format::TIFF, width, height, samples});
    } else {
        row_width_ = 0;
        tiff_start_ = 0;
    }
}

void PictureModel::set_contexts(int32_t p) {
    const HistoryBuffer& h = run_->history;
    const uint32_t w = static_cast<uint32_t>(row_width_);
    const int32_t up = h.back(w);
    const int32_t left = h.back(3);
    const int32_t up_left = h.back(w + 3);
    const int32_t up_right = h.back(w - 3);
    const int32_t left_left = h.back(6);
    const int32_t up_up = h.back(2 * w);
    const uint32_t b1 = h.back(1);
    const uint32_t b2 = h.back(2);
    const uint32_t m = static_cast<uint32_t>(p % 3);
    const int32_t sum = up + left + up_left + up_right;
    const int32_t spread = up * up + left * left + up_left * up_left + up_right * up_right - sum * sum / 4;
    const uint32_t log_spread = static_cast<uint32_t>(scaled_log((spread / 4) & 65535));
    const uint32_t l = static_cast<uint32_t>(left), u = static_cast<uint32_t>(up);

    pixels_.set_context(context_hash(1, l / 4, u / 4, m));
    pixels_.set_context(context_hash(2, l / 4, b1 / 4, m));
    pixels_.set_context(context_hash(3, l / 4, b2 / 4, m));
    pixels_.set_context(context_hash(4, u / 4, b1 / 4, m));
    pixels_.set_context(context_hash(5, u / 4, b2 / 4, m));
    pixels_.set_context(context_hash(6, (l + u) / 2, m));
    pixels_.set_context(context_hash(7, (l + u) / 8, b1 / 32, b2 / 32, m));
    pixels_.set_context(context_hash(8, static_cast<uint32_t>(sum) / 4, log_spread / 32, m));

    // The differences can be negative: halving is an arithmetic shift.
    neighbours_.set_base(static_cast<uint32_t>((up + left) >> 1));
    gradient_.set_base(static_cast<uint32_t>((up + left - up_left) >> 1));
    left_slope_.set_base(static_cast<uint32_t>((2 * left - left_left) >> 1));
    up_slope_.set_base(static_cast<uint32_t>((2 * up - up_up) >> 1));
    right_gradient_.set_base(static_cast<uint32_t>((up + left - up_right) >> 1));
    spread_.set_base(128 * (log_spread / 64) + static_cast<uint32_t>(sum) / 8);
}

template <bool Deferred>
int PictureModel::predict(NeuralMixer& mixer) {
    const CodingState& s = run_->state;
    const int32_t p = static_cast<int32_t>(s.position);
    if (s.bit_index == 0) {
        find_bmp_header(p);
        find_tiff_header(p);
    }
    if (p > image_end_) {
        row_width_ = 0;
        return 0;
    }
    if (s.bit_index == 0) set_contexts(p);
    const int c0 = s.partial_byte;
    neighbours_.feed(mixer, c0);
    gradient_.feed(mixer, c0);
    left_slope_.feed(mixer, c0);
    up_slope_.feed(mixer, c0);
    right_gradient_.feed(mixer, c0);
    spread_.feed(mixer, c0);
    pixels_.mix<Deferred>(mixer, c0, s.bit_index, run_->history.back(1), s.bit);
    return row_width_;
}

template int PictureModel::predict<false>(NeuralMixer&);
template int PictureModel::predict<true>(NeuralMixer&);

}  // namespace vorlix
