// SPDX-License-Identifier: MIT
// The JPEG marker parser and the bit-by-bit Huffman decoder (see
// jpeg_model.hpp). Positions are the stream's byte positions as signed
// 32-bit values, computed with 32-bit wrap-around; every read of a stream
// byte goes through the history ring and is masked to its size.
#include "model/image/jpeg_model.hpp"


#include "model/primitives/context_hash.hpp"

namespace vorlix {

namespace {

constexpr int kValueBytes = 2048;
constexpr int kMaxTablesPerSegment = 9;
constexpr int kMaxSegmentSpan = 2100;  // a DHT segment larger than this is refused
constexpr int kMaxDcSize = 11;
constexpr int kMaxAcSize = 10;

// a + b with 32-bit wrap-around, for positions.
inline int32_t offset(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

JpegModel::JpegModel(RunContext& run, ImageReports reports)
    : run_(&run),
      dht_positions_(run.ledger, kDhtSlots),
      huffman_rows_(run.ledger, kTableSlots * 16),
      huffman_values_(run.ledger, kValueBytes),
      decoder_(run),
      reports_(reports) {}

int JpegModel::predict(NeuralMixer& mixer) {
    const CodingState& cs = run_->state;
    const int bi = cs.bit_index;

    if (bi == 0) {
        byte_claim_ = state_ == JpegState::SCAN ? 1 : 0;
        if (skip_count_ > 0 && --skip_count_ > 0) return byte_claim_;
        if (!parse_markers()) return byte_claim_;
    } else {
        if (state_ == JpegState::IDLE || skip_count_ > 0) return byte_claim_;
        // The first bit of the first scan byte has just been coded.
        if (static_cast<int32_t>(cs.position) == scan_start_ && bi == 1 && !set_up_scan()) return byte_claim_;
    }

    // The bits of a byte that follows 0xFF (a stuffed zero, a restart code
    // or the marker that ends the scan) are never decoded.
    if (decoder_.mcu_size != 0 && back(bi == 0 ? 2 : 1) != 0xFF && !decode_bit(cs.bit)) return byte_claim_;

    if (state_ == JpegState::IDLE || scan_start_ == 0) return byte_claim_;

    if (!predictor_) predictor_.emplace(*run_);
    if (!predictor_->predict(mixer, decoder_)) {
        abandon_image();
        return byte_claim_;
    }
    return 1;
}

void JpegModel::start_image() {
    for (int i = 0; i < kTableSlots * 16; ++i) huffman_rows_[static_cast<size_t>(i)] = HuffmanRow{0, 0, 0};
    for (int i = 0; i < 4; ++i) decoder_.dc_prediction[static_cast<size_t>(i)] = 0;
    state_ = JpegState::HEADER;
    skip_count_ = 0;
    sos_position_ = 0;
    scan_start_ = 0;
    sof0_position_ = 0;
    dht_count_ = 0;
    decoder_.mcu_size = 0;
    decoder_.mcu_position = 0;
    decoder_.coefficient_count = 0;
    reset_code();
}

void JpegModel::reset_code() {
    decoder_.code_register = 0;
    decoder_.code_bits = 0;
    decoder_.code_length = 0;
    decoder_.run_size = -1;
}

void JpegModel::restart_interval() {
    decoder_.mcu_position = 0;
    reset_code();
    for (int i = 0; i < 4; ++i) decoder_.dc_prediction[static_cast<size_t>(i)] = 0;
}

// At a byte boundary: the tests run in this order, and all that apply act.
bool JpegModel::parse_markers() {
    const int32_t p = static_cast<int32_t>(run_->state.position);
    const int b1 = back(1), b2 = back(2), b3 = back(3), b4 = back(4), b5 = back(5);

    bool segment_tests = true;  // APPn / COM: only before the scan start is known
    if (state_ == JpegState::IDLE) {
        // SOI directly followed by an APPn marker.
        if (!(b4 == 0xFF && b3 == 0xD8 && b2 == 0xFF && (b1 & 0xF0) == 0xE0)) return false;
        start_image();
    } else if (scan_start_ != 0) {
        // Any marker but a stuffed zero or RST0..RST7 ends the followed scan.
        if (b2 == 0xFF && b1 != 0 && (b1 & 0xF8) != 0xD0) return abandon_image();
        segment_tests = false;
    }

    if (segment_tests && b4 == 0xFF && ((b3 & 0xF0) == 0xE0 || b3 == 0xFE)) {
        // Parse again once the marker and length after the segment are in.
        skip_count_ = 256 * b2 + b1 + 2;
    }
    if (b5 == 0xFF && b4 == 0xDA) {
        const int length = 256 * b3 + b2;
        const int n = b1;
        if (length == 2 * n + 6 && n >= 1 && n <= 4) {
            sos_position_ = offset(p, -5);
            scan_start_ = offset(p, length - 3);
            state_ = JpegState::SCAN;
        }
    }
    if (b4 == 0xFF && b3 == 0xC4 && dht_count_ < kDhtSlots) {
        dht_positions_[static_cast<size_t>(dht_count_++)] = offset(p, -4);
    }
    if (b4 == 0xFF && b3 == 0xC0) sof0_position_ = offset(p, -4);
    if (b2 == 0xFF && (b1 & 0xF8) == 0xD0) restart_interval();
    return true;
}

bool JpegModel::read_huffman_tables() {
    const int32_t p = static_cast<int32_t>(run_->state.position);
    for (int d = 0; d < dht_count_; ++d) {
        const int32_t dht = dht_positions_[static_cast<size_t>(d)];
        const int32_t end = offset(dht, 2 + 256 * at(offset(dht, 2)) + at(offset(dht, 3)));
        int32_t q = offset(dht, 4);
        if (q >= end) {
            if (q != end) return false;
            continue;
        }
        int tables = 0;
        while (q < end) {
            if (end >= p || end >= offset(q, kMaxSegmentSpan) || tables == kMaxTablesPerSegment) return false;
            ++tables;
            const int c = at(q);
            const int table_class = c >> 4, id = c & 15;
            if (table_class >= 2 || id >= 4) return false;
            const int t = 4 * table_class + id;

            // All 256 bytes, whatever the number of values.
            for (int i = 0; i < 256; ++i) {
                huffman_values_[static_cast<size_t>(256 * t + i)] = static_cast<uint8_t>(at(offset(q, 17 + i)));
            }
            int32_t code = 0;
            int32_t v = 256 * t;
            for (int r = 1; r <= 16; ++r) {
                const int n = at(offset(q, r));
                huffman_rows_[static_cast<size_t>(16 * t + r - 1)] = HuffmanRow{code, code + n, v};
                code = 2 * (code + n);
                v += n;
            }
            if (v < 0 || v >= kValueBytes) return false;
            q = offset(q, 17 + v - 256 * t);
        }
        if (q != end) return false;
    }
    return true;
}

// The first bit of the scan data has just been coded: build the decoding
// tables and the MCU layout from the header bytes in the history.
bool JpegModel::set_up_scan() {
    if (dht_count_ == 0 || !read_huffman_tables()) return abandon_image();
    reset_code();  // the MCU position stays as it is
    if (sof0_position_ == 0) return false;  // claimed, but nothing is decoded

    JpegDecoderState& d = decoder_;
    const int ns = at(offset(sos_position_, 4));
    const int nf = at(offset(sof0_position_, 9));
    if (ns > 4 || nf > 4 || ns == 0) return abandon_image();
    d.mcu_size = 0;
    int hmax = 0;
    for (int i = 0; i < ns; ++i) {
        const int selector = at(offset(sos_position_, 5 + 2 * i));
        const int tb = at(offset(sos_position_, 6 + 2 * i));
        for (int j = 0; j < nf; ++j) {
            if (selector != at(offset(sof0_position_, 10 + 3 * j))) continue;
            const int hv = at(offset(sof0_position_, 11 + 3 * j));
            const int h = hv >> 4, v = hv & 15;
            if (h > hmax) hmax = h;
            const int n = h * v;
            if (n < 1 || d.mcu_size + n > JpegDecoderState::kMaxBlocks) return abandon_image();
            for (int b = 0; b < n; ++b) {
                const size_t at_block = static_cast<size_t>(d.mcu_size);
                block_dc_table_[at_block] = tb >> 4;
                block_ac_table_[at_block] = tb & 15;
                if (block_dc_table_[at_block] >= 4 || block_ac_table_[at_block] >= 4) return abandon_image();
                d.block_component[at_block] = i;
                ++d.mcu_size;
            }
        }
    }
    if (hmax < 1 || hmax > 10) return abandon_image();

    const int width = 256 * at(offset(sof0_position_, 7)) + at(offset(sof0_position_, 8));
    const int height = 256 * at(offset(sof0_position_, 5)) + at(offset(sof0_position_, 6));
    reports_({ImageReport::Format::JPEG, width, height, 0});

    d.mcus_per_row = (width - 1) / (8 * hmax) + 1;  // truncating: a width of 0 gives 1
    if (d.mcus_per_row <= 0) return abandon_image();
    d.mcu_size *= 64;
    d.mcu_column = 0;
    return true;
}

void JpegModel::write_coefficient(uint8_t byte) {
    decoder_.coefficient_history[decoder_.coefficient_count & JpegDecoderState::kHistoryMask] = byte;
    ++decoder_.coefficient_count;
}

// Takes the bit y of the scan: extends the current code, decodes its symbol
// once it is complete, and books the coefficient once its extra bits are in.
bool JpegModel::decode_bit(int y) {
    JpegDecoderState& d = decoder_;
    if (d.code_bits > 32) return abandon_image();
    d.code_register = 2 * d.code_register + static_cast<uint32_t>(y);
    ++d.code_bits;
    if (d.run_size < 0 && !decode_symbol()) return false;
    if (d.run_size < 0 || d.code_bits != d.code_length + (d.run_size & 15)) return true;

    // The coefficient is complete, its extra bits included.
    d.code_hash = context_hash(d.code_register, static_cast<uint32_t>(d.code_bits));
    d.run_size_history[2] = d.run_size_history[1];
    d.run_size_history[1] = d.run_size_history[0];
    d.run_size_history[0] = d.run_size;
    if (!((d.mcu_position & 63) == 0 ? book_dc() : book_ac())) return false;

    if (d.mcu_position < 0 || d.mcu_position > d.mcu_size) return abandon_image();
    if (d.mcu_position == d.mcu_size) {
        d.mcu_position = 0;
        if (++d.mcu_column == d.mcus_per_row) d.mcu_column = 0;
    }
    reset_code();
    return true;
}

// The Huffman code read so far, code_bits long: when it is a whole code of
// the block's table, its symbol becomes run_size; otherwise the code goes on.
bool JpegModel::decode_symbol() {
    JpegDecoderState& d = decoder_;
    const int k = d.mcu_position;
    if (d.code_bits > 16 || k < 0 || k / 64 >= JpegDecoderState::kMaxBlocks) return abandon_image();
    const bool dc = (k & 63) == 0;
    const int id = dc ? block_dc_table_[k / 64] : block_ac_table_[k / 64];
    if (id < 0 || id >= 4) return abandon_image();
    const HuffmanRow& row = huffman_rows_[static_cast<size_t>(16 * (dc ? id : 4 + id) + d.code_bits - 1)];
    const uint32_t first = static_cast<uint32_t>(row.first_code);
    const uint32_t end = static_cast<uint32_t>(row.end_code);
    if (first > end || row.value_index >= kValueBytes) return abandon_image();
    if (d.code_register >= end) return true;  // the code is longer than code_bits
    if (d.code_register < first) return abandon_image();
    const int64_t i = int64_t{row.value_index} + (d.code_register - first);
    if (i < 0 || i >= kValueBytes) return abandon_image();
    d.run_size = huffman_values_[static_cast<size_t>(i)];
    d.code_length = d.code_bits;
    return true;
}

// A complete DC coefficient: the difference of size run_size is added to its
// component's prediction, and the block's sums start again.
bool JpegModel::book_dc() {
    JpegDecoderState& d = decoder_;
    const int s = d.run_size;
    if (s > kMaxDcSize) return abandon_image();
    ++d.mcu_position;
    int v = static_cast<int>(d.code_register & ((uint32_t{1} << s) - 1));
    if (s > 0 && v < (1 << (s - 1))) v = v + 1 - (1 << s);
    // mcu_position / 64 is the block checked when the symbol was decoded.
    const int c = d.block_component[static_cast<size_t>(d.mcu_position / 64)];
    if (c < 0 || c >= 4) return abandon_image();
    // Wrap-around: a long malformed scan may drift the sum arbitrarily.
    int32_t& prediction = d.dc_prediction[static_cast<size_t>(c)];
    prediction = static_cast<int32_t>(static_cast<uint32_t>(prediction) + static_cast<uint32_t>(v));
    d.last_dc = prediction;
    if ((d.coefficient_count & 63) != 0) return abandon_image();
    write_coefficient(static_cast<uint8_t>(static_cast<int32_t>(static_cast<uint32_t>(d.last_dc) + 1023) >> 3));
    d.size_sum_history[2] = d.size_sum_history[1];
    d.size_sum_history[1] = d.size_sum_history[0];
    d.size_sum_history[0] = d.size_sum;
    d.size_sum = s;
    return true;
}

// A complete AC symbol: the end of the block, or a run of zeros and one
// coefficient of size s, each written to the coefficient history.
bool JpegModel::book_ac() {
    JpegDecoderState& d = decoder_;
    if (d.run_size == 0) {  // end of block
        d.mcu_position = (d.mcu_position + 63) & ~63;
        if (d.mcu_position < 0 || d.mcu_position > d.mcu_size || d.mcu_position > 64 * JpegDecoderState::kMaxBlocks)
            return abandon_image();
        while ((d.coefficient_count & 63) != 0) write_coefficient(0);
        return true;
    }
    const int r = d.run_size >> 4, s = d.run_size & 15;
    if (s > kMaxAcSize || (d.mcu_position + r) / 64 != d.mcu_position / 64) return abandon_image();
    d.mcu_position += r + 1;
    for (int j = r; j >= 1; --j) write_coefficient(static_cast<uint8_t>(16 * j + s));
    // The two highest extra bits (for s = 1 the bit then a 0).
    write_coefficient(static_cast<uint8_t>(16 * s + 12 + (((d.code_register * 4) >> s) & 3)));
    d.size_sum += s;
    return true;
}

}  // namespace vorlix
