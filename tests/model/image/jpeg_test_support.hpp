// SPDX-License-Identifier: MIT
// Test support for the JPEG model: a harness that codes bytes through a
// JpegModel bit by bit as the bit predictor and the model set do (advance
// the coding state, train the main mixer, call the model, select, predict),
// recording per call what the model answered and how many inputs it added;
// a builder for small baseline JPEG streams with exact control of markers,
// tables and scan bits; and a plain segment walker that finds the markers
// of real files the way a JPEG reader would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/coding_state_advance.hpp"
#include "core/run_context.hpp"
#include "driver/image_messages.hpp"
#include "model/image/jpeg_model.hpp"
#include "model/primitives/neural_mixer.hpp"
#include "support/captured_output.hpp"
#include "support/test_data.hpp"

namespace vorlix::jpeg_test {

using Bytes = std::vector<uint8_t>;

// A whole corpus file (its name under tests/data/corpus); a file that
// cannot be read fails the test.
inline Bytes read_corpus(const std::string& name) {
    Bytes bytes = testing::read_corpus_file(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// What one call of JpegModel::predict did. The call at (position P, bit
// index bi) predicts bit bi of byte P, so a byte's path is decided by the
// eight calls that carry its position.
struct Call {
    uint32_t position;
    int bit_index;
    int result;
    int inputs;
};

class JpegHarness {
public:
    explicit JpegHarness(int level = 1) {
        run_.state.compression_level = level;
        run_.history.resize(int64_t{1} << 22);
        mixer_.emplace(run_, 8, 9, 2, 128);
        model_.emplace(run_, image_reports_printed_on(*messages_.get()));
    }
    JpegHarness(const JpegHarness&) = delete;
    JpegHarness& operator=(const JpegHarness&) = delete;

    void feed(const Bytes& bytes) {
        for (uint8_t c : bytes) {
            for (int i = 7; i >= 0; --i) code_bit((c >> i) & 1);
        }
    }

    void code_bit(int bit) {
        CodingState& s = run_.state;
        s.bit = bit;
        advance_coding_state(s, run_.history);

        NeuralMixer& m = *mixer_;
        m.update();
        m.add(256);
        const int before = m.added_count();
        const int result = model_->predict(m);
        calls_.push_back(Call{s.position, s.bit_index, result, m.added_count() - before});
        m.select(0, 1);
        m.select(s.bit_index, 3);
        m.predict();
    }

    std::string messages() const { return messages_.text(); }

    const std::vector<Call>& calls() const { return calls_; }
    JpegModel& model() { return *model_; }
    RunContext& run() { return run_; }

private:
    RunContext run_;
    testing::CapturedOutput messages_;
    std::optional<NeuralMixer> mixer_;
    std::optional<JpegModel> model_;
    std::vector<Call> calls_;
};

// The calls summarised per byte position, with the invariants every call
// must keep checked on the way: at most one input, an input only with the
// answer 1, and one answer for all eight bits of a byte.
struct ByteClaim {
    int result = 0;
    int calls = 0;
    int calls_with_input = 0;
};

inline std::map<uint32_t, ByteClaim> summarise(const std::vector<Call>& calls) {
    std::map<uint32_t, ByteClaim> bytes;
    for (const Call& c : calls) {
        EXPECT_TRUE(c.inputs == 0 || c.inputs == 1) << "position " << c.position << " bit " << c.bit_index;
        EXPECT_TRUE(c.inputs == 0 || c.result == 1) << "position " << c.position << " bit " << c.bit_index;
        ByteClaim& b = bytes[c.position];
        if (b.calls > 0) {
            EXPECT_EQ(b.result, c.result) << "answer changed within byte " << c.position << " at bit " << c.bit_index;
        }
        b.result = c.result;
        ++b.calls;
        b.calls_with_input += c.inputs;
    }
    return bytes;
}

// The claimed bytes as ranges of consecutive positions, and how many calls
// for claimed bytes added no input.
struct ClaimSummary {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    int calls_without_input = 0;
};

inline ClaimSummary claims(const std::vector<Call>& calls) {
    ClaimSummary out;
    const auto bytes = summarise(calls);
    for (const auto& [position, b] : bytes) {
        if (b.result == 0) continue;
        if (!out.ranges.empty() && out.ranges.back().second + 1 == position) {
            out.ranges.back().second = position;
        } else {
            out.ranges.emplace_back(position, position);
        }
        out.calls_without_input += b.calls - b.calls_with_input;
    }
    return out;
}

// A small baseline JPEG written marker by marker. Positions of the markers
// written are kept so tests can state where claims begin and end.
class JpegBuilder {
public:
    struct Table {
        int table_class;
        int id;
        std::vector<int> counts;  // 16 entries: codes per length 1..16
        Bytes values;
    };
    struct Component {
        int id;
        int sampling;  // h << 4 | v
        int quant = 0;
    };

    JpegBuilder& raw(const Bytes& b) {
        append(out_, b);
        return *this;
    }
    JpegBuilder& marker(int code) {
        out_.push_back(0xFF);
        out_.push_back(static_cast<uint8_t>(code));
        return *this;
    }
    JpegBuilder& segment(int code, const Bytes& payload) {
        positions_[code].push_back(out_.size());
        marker(code);
        const size_t length = payload.size() + 2;
        out_.push_back(static_cast<uint8_t>(length >> 8));
        out_.push_back(static_cast<uint8_t>(length));
        return raw(payload);
    }
    JpegBuilder& soi() { return marker(0xD8); }
    JpegBuilder& app0() { return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }
    JpegBuilder& frame(int code, int width, int height, const std::vector<Component>& components) {
        Bytes p = {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                   static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                   static_cast<uint8_t>(components.size())};
        for (const Component& c : components) {
            p.push_back(static_cast<uint8_t>(c.id));
            p.push_back(static_cast<uint8_t>(c.sampling));
            p.push_back(static_cast<uint8_t>(c.quant));
        }
        return segment(code, p);
    }
    // A DHT segment holding the tables, then `trailer` (bytes no table owns).
    JpegBuilder& dht(const std::vector<Table>& tables, const Bytes& trailer = {}) {
        Bytes p;
        for (const Table& t : tables) {
            p.push_back(static_cast<uint8_t>(t.table_class << 4 | t.id));
            for (int n : t.counts) p.push_back(static_cast<uint8_t>(n));
            append(p, t.values);
            learn_codes(t);
        }
        append(p, trailer);
        return segment(0xC4, p);
    }
    // The code book of tables that the stream does not define.
    JpegBuilder& learn(const std::vector<Table>& tables) {
        for (const Table& t : tables) learn_codes(t);
        return *this;
    }
    // Scan header: (component selector, table byte) pairs.
    JpegBuilder& sos(const std::vector<std::pair<int, int>>& selectors) {
        Bytes p = {static_cast<uint8_t>(selectors.size())};
        for (auto [selector, tables] : selectors) {
            p.push_back(static_cast<uint8_t>(selector));
            p.push_back(static_cast<uint8_t>(tables));
        }
        append(p, {0, 63, 0});
        segment(0xDA, p);
        scan_starts_.push_back(out_.size());
        return *this;
    }

    // Entropy-coded data, with 0xFF bytes stuffed.
    JpegBuilder& bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            pending_ = pending_ << 1 | ((value >> i) & 1);
            if (++pending_bits_ == 8) {
                out_.push_back(static_cast<uint8_t>(pending_));
                if (pending_ == 0xFF) out_.push_back(0);
                pending_ = 0;
                pending_bits_ = 0;
            }
        }
        return *this;
    }
    // A symbol of table (class, id) followed by the extra bits of `value`
    // in `size` bits (the JPEG coding of negative values).
    JpegBuilder& symbol(int table_class, int id, int sym, int size = 0, int value = 0) {
        const auto [code, length] = codes_.at({table_class, id, sym});
        bits(code, length);
        if (size > 0) bits(static_cast<uint32_t>(value >= 0 ? value : value + (1 << size) - 1), size);
        return *this;
    }
    // Pads the last byte of entropy-coded data with 1-bits.
    JpegBuilder& pad() {
        if (pending_bits_ > 0) bits(0xFF, 8 - pending_bits_);
        return *this;
    }
    // Pads, then writes a marker without a segment (RSTn, EOI).
    JpegBuilder& end_entropy(int code) {
        pad();
        positions_[code].push_back(out_.size());
        return marker(code);
    }

    size_t position(int code, size_t nth = 0) const { return positions_.at(code).at(nth); }
    size_t scan_start(size_t nth = 0) const { return scan_starts_.at(nth); }
    const Bytes& bytes() const { return out_; }

private:
    // The canonical code assignment of JPEG: codes of each length follow
    // those of the previous length, shifted left.
    void learn_codes(const Table& t) {
        uint32_t code = 0;
        size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < t.counts[static_cast<size_t>(length - 1)]; ++i) {
                codes_[{t.table_class, t.id, t.values.at(k++)}] = {code++, length};
            }
            code <<= 1;
        }
    }

    Bytes out_;
    std::map<int, std::vector<size_t>> positions_;
    std::map<std::tuple<int, int, int>, std::pair<uint32_t, int>> codes_;
    std::vector<size_t> scan_starts_;
    uint32_t pending_ = 0;
    int pending_bits_ = 0;
};

// Markers of a real file found as a JPEG reader finds them: segments are
// skipped by their length; where no marker follows a segment (junk), the
// next 0xFF that starts a marker is taken.
struct FileMarkers {
    bool soi_app = false;  // SOI directly followed by APPn
    std::optional<size_t> sof0;
    std::optional<size_t> first_sos;
    size_t scan_start = 0;
    std::optional<size_t> scan_end;  // 0xFF of the marker that ends the first scan
    int width = 0, height = 0;
    int mcu_blocks = 0, mcus = 0;
};

inline FileMarkers find_markers(const Bytes& d, size_t from = 0) {
    FileMarkers m;
    auto byte = [&](size_t i) { return i < d.size() ? d[i] : 0; };
    m.soi_app = byte(from) == 0xFF && byte(from + 1) == 0xD8 && byte(from + 2) == 0xFF &&
                (byte(from + 3) & 0xF0) == 0xE0;
    size_t i = from + 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF || d[i + 1] == 0 || d[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const int code = d[i + 1];
        const size_t length = 256 * size_t{d[i + 2]} + d[i + 3];
        if (code == 0xC0 && !m.sof0) {
            m.sof0 = i;
            m.height = 256 * d[i + 5] + d[i + 6];
            m.width = 256 * d[i + 7] + d[i + 8];
            int hmax = 1, vmax = 1;
            for (int j = 0; j < d[i + 9]; ++j) {
                const int hv = d[i + 11 + 3 * static_cast<size_t>(j)];
                hmax = std::max(hmax, hv >> 4);
                vmax = std::max(vmax, hv & 15);
                m.mcu_blocks += (hv >> 4) * (hv & 15);
            }
            m.mcus = ((m.width + 8 * hmax - 1) / (8 * hmax)) * ((m.height + 8 * vmax - 1) / (8 * vmax));
        }
        if (code == 0xDA) {
            m.first_sos = i;
            m.scan_start = i + 2 + length;
            for (size_t j = m.scan_start; j + 1 < d.size(); ++j) {
                if (d[j] == 0xFF && d[j + 1] != 0 && (d[j + 1] & 0xF8) != 0xD0) {
                    m.scan_end = j;
                    break;
                }
            }
            break;
        }
        i += 2 + length;
    }
    return m;
}

}  // namespace vorlix::jpeg_test
