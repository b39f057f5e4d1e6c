// SPDX-License-Identifier: MIT
// The table sizes of the level-4 general models. Every size fixes which
// bucket a context lands in, so it is part of the archive format; the memory
// figure a run prints is their sum. Each model's charge must equal the charge
// of the parts it is made of, built on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "model/bilevel_image_model.hpp"
#include "model/distance_model.hpp"
#include "model/executable_model.hpp"
#include "model/indirect_model.hpp"
#include "model/primitives/context_hash_model.hpp"
#include "model/primitives/direct_counter_table.hpp"
#include "model/primitives/state_counter_table.hpp"
#include "model/recency_model.hpp"
#include "model/sparse_model.hpp"
#include "model/word_model.hpp"

namespace vorlix {
namespace {

// Bytes charged to a fresh run's ledger by building T(run, args...) at the level.
template <class T, class... Args>
int64_t charge_of(int level, Args... args) {
    RunContext run;
    run.state.compression_level = level;
    const int64_t before = run.ledger.in_use();
    T object(run, args...);
    return run.ledger.in_use() - before;
}

int64_t hash_model(int level, int contexts, int64_t bytes) { return charge_of<ContextHashModel>(level, contexts, bytes); }

TEST(GeneralModelTables, EachModelChargesExactlyTheTablesItIsMadeOf) {
    struct Case {
        const char* model;
        std::function<int64_t(int)> actual;
        std::function<int64_t(int)> expected;
    };
    const int64_t k = 1;
    const Case cases[] = {
        {"word", [](int L) { return charge_of<WordModel>(L); },
         [&](int L) { return hash_model(L, 21, k << (20 + L)); }},
        {"sparse", [](int L) { return charge_of<SparseModel>(L); },
         [&](int L) {
             return hash_model(L, 14, k << (20 + L)) + hash_model(L, 16, k << (20 + L)) +
                    hash_model(L, 9, k << (18 + L)) + hash_model(L, 8, k << (16 + L)) +
                    hash_model(L, 9, k << (18 + L));
         }},
        {"indirect", [](int L) { return charge_of<IndirectModel>(L); },
         [&](int L) {
             return 256 * 4 + 65536 * 2 + hash_model(L, 5, k << (19 + L)) +
                    2 * charge_of<DirectCounterTable>(L, int64_t{0x20000});
         }},
        {"executable", [](int L) { return charge_of<ExecutableModel>(L); },
         [&](int L) { return hash_model(L, 12, k << (17 + L)); }},
        {"bilevel image", [](int L) { return charge_of<BilevelImageModel>(L); },
         [](int L) { return 66048 + 3 * charge_of<StateCounterTable>(L); }},
        {"recency", [](int L) { return charge_of<RecencyModel>(L); },
         [&](int L) {
             return 256 * 4 + 65536 * 4 + hash_model(L, 2, 32768) + hash_model(L, 4, 16384) +
                    hash_model(L, 3, 65536) + hash_model(L, 3, 32768);
         }},
        {"distance", [](int L) { return charge_of<DistanceModel>(L); },
         [&](int L) { return hash_model(L, 3, k << (17 + L)); }},
    };
    for (const Case& c : cases) {
        for (int level : {1, 4}) EXPECT_EQ(c.actual(level), c.expected(level)) << c.model << " at level " << level;
    }
}

TEST(GeneralModelTables, OnlyTheRecencyAndBilevelTablesStayFixed) {
    // From level 1 to 2 every level-dependent table doubles, so the growth is
    // the level-dependent part at level 1.
    struct Case {
        const char* model;
        int64_t (*charge)(int);
        int64_t growth;
    };
    const Case cases[] = {
        {"word", &charge_of<WordModel>, 1 << 21},
        {"sparse", &charge_of<SparseModel>, (1 << 21) * 2 + (1 << 19) * 2 + (1 << 17)},
        {"indirect", &charge_of<IndirectModel>, 1 << 20},
        {"executable", &charge_of<ExecutableModel>, 1 << 18},
        {"bilevel image", &charge_of<BilevelImageModel>, 0},
        {"recency", &charge_of<RecencyModel>, 0},
        {"distance", &charge_of<DistanceModel>, 1 << 18},
    };
    for (const Case& c : cases) EXPECT_EQ(c.charge(2) - c.charge(1), c.growth) << c.model;
}

}  // namespace
}  // namespace vorlix
