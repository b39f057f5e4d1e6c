// SPDX-License-Identifier: MIT
// JpegPredictor: how its slot pointers walk the three-bit tree of a slot,
// when it looks slots up, how it learns, and that it refuses a layout it
// cannot index. Driven directly with a hand-set decoder state.
#include "model/image/jpeg_predictor.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/primitives/bit_history.hpp"

namespace vorlix {
namespace {

class JpegPredictorTest : public ::testing::Test {
protected:
    JpegPredictorTest() {
        run_.state.compression_level = 1;
        decoder_.emplace(run_);
        predictor_.emplace(run_);
        main_.emplace(run_, 8, 2, 2, 128);
    }

    // One call as the JPEG model makes it: `bit` was just coded and the
    // decoder now holds `code_bits` bits of the current code in `code`.
    bool call(int bit, int code_bits, uint32_t code) {
        run_.state.bit = bit;
        decoder_->code_bits = code_bits;
        decoder_->code_register = code;
        main_->update();
        main_->add(256);
        const int before = main_->added_count();
        const bool added = predictor_->predict(*main_, *decoder_);
        EXPECT_EQ(main_->added_count() - before, added ? 1 : 0);
        main_->select(0, 1);
        main_->select(0, 1);
        main_->predict();
        return added;
    }

    RunContext run_;
    std::optional<JpegDecoderState> decoder_;
    std::optional<JpegPredictor> predictor_;
    std::optional<NeuralMixer> main_;
};

// A slot holds seven states: the first code bit at 0, the second at 1 (after
// a 0) or 4 (after a 1), the third at 2, 3 (after 00, 01) or 5, 6 (after 10,
// 11). The fourth bit of a code, and every code's first bit, take a new slot.
TEST_F(JpegPredictorTest, SlotPointersWalkTheThreeBitTree) {
    struct Case {
        uint32_t code;  // four code bits, first bit highest
        int second, third;
    };
    const Case cases[] = {{0b0000, 1, 2}, {0b0010, 1, 2}, {0b0100, 1, 3}, {0b0110, 1, 3},
                          {0b1000, 4, 5}, {0b1010, 4, 5}, {0b1100, 4, 6}, {0b1111, 4, 6}};
    int previous_bit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(call(previous_bit, 0, 0));
        EXPECT_EQ(predictor_->group_counter(), 0);
        const uint8_t* first = predictor_->slot(0);
        std::vector<const uint8_t*> others;
        for (int i = 1; i < JpegPredictor::kContexts; ++i) others.push_back(predictor_->slot(i));

        ASSERT_TRUE(call((c.code >> 3) & 1, 1, c.code >> 3));
        EXPECT_EQ(predictor_->slot(0) - first, c.second);
        ASSERT_TRUE(call((c.code >> 2) & 1, 2, c.code >> 2));
        EXPECT_EQ(predictor_->slot(0) - first, c.third);
        for (int i = 1; i < JpegPredictor::kContexts; ++i) {
            EXPECT_EQ(predictor_->slot(i) - others[static_cast<size_t>(i - 1)], c.third) << "context " << i + 1;
        }
        // The fourth bit starts a fresh slot, keyed by the three bits read.
        ASSERT_TRUE(call((c.code >> 1) & 1, 3, c.code >> 1));
        EXPECT_EQ(predictor_->group_counter(), 0);
        previous_bit = c.code & 1;
    }
}

// While no code is being read (code_bits 0) every call is a fresh look-up of
// the same contexts, so all calls share one slot's first state.
TEST_F(JpegPredictorTest, IdleDecoderLooksUpEveryBit) {
    ASSERT_TRUE(call(0, 0, 0));
    const uint32_t word = predictor_->context_word(0);
    const uint8_t* slot = predictor_->slot(0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(call(1, 0, 0));
        EXPECT_EQ(predictor_->group_counter(), 0);
        EXPECT_EQ(predictor_->context_word(0), word);
        EXPECT_EQ(predictor_->slot(0), slot);
    }
}

// Each call first teaches the bit just coded to the states the previous
// call used, with the plain table step.
TEST_F(JpegPredictorTest, LearnsTheBitInThePreviousStates) {
    ASSERT_TRUE(call(0, 0, 0));
    const uint8_t* first = predictor_->slot(0);
    EXPECT_EQ(*first, 0);
    ASSERT_TRUE(call(1, 1, 1));
    EXPECT_EQ(*first, next_state(0, 1));
    const uint8_t* second = predictor_->slot(0);
    EXPECT_EQ(second - first, 4);
    ASSERT_TRUE(call(0, 2, 2));
    EXPECT_EQ(*second, next_state(0, 0));
    EXPECT_EQ(*first, next_state(0, 1)) << "an earlier state is not taught again";
}

// The component of the block indexes the second weight-set selection and the
// second refiner; a layout that would leave their ranges is refused.
TEST_F(JpegPredictorTest, RefusesALayoutOutsideItsTables) {
    struct Case {
        int component;
        int mcu_position;
        bool accepted;
    };
    const Case cases[] = {{3, 639, true}, {4, 0, false}, {-1, 1, false}, {0, 640, false}, {0, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component * 1000 + c.mcu_position);
        for (int b = 0; b < JpegDecoderState::kMaxBlocks; ++b) decoder_->block_component[static_cast<size_t>(b)] = c.component;
        decoder_->mcu_position = c.mcu_position;
        EXPECT_EQ(call(0, 0, 0), c.accepted);
    }
}

// The zigzag order of T.81, rebuilt by walking the anti-diagonals: even
// diagonals run up and to the right, odd ones down and to the left.
TEST(JpegZigzagTest, MatchesTheDiagonalWalk) {
    int z = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        for (int step = 0; step <= diagonal; ++step) {
            const int row = diagonal % 2 == 0 ? diagonal - step : step;
            const int column = diagonal - row;
            if (row > 7 || column > 7) continue;
            EXPECT_EQ(kZigzagToNatural[z], 8 * row + column) << "zigzag " << z;
            ++z;
        }
    }
    EXPECT_EQ(z, 64);
    EXPECT_EQ(kZigzagToNatural[1], 1);  // column 1, row 0
    EXPECT_EQ(kZigzagToNatural[2], 8);  // column 0, row 1
}

}  // namespace
}  // namespace vorlix
