#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

using DataStore = WindowFixture;

TEST_F(DataStore, AValueSurvivesExactlyOneUntouchedFrame) {
    frame(kMs, [] { dataSet<std::int32_t>(1, "_n", 7); });
    frame(kMs, [&] { EXPECT_TRUE(win.data.entries.contains(widgetKey(1, "_n"))); });  // untouched
    frame(kMs, [] { EXPECT_FALSE(dataGet<std::int32_t>(1, "_n")); });
    frame(kMs, [] { dataSet<std::int32_t>(2, "_n", 8); });
    for (int i = 0; i < 5; ++i) frame(kMs, [] { EXPECT_EQ(dataGet<std::int32_t>(2, "_n"), 8); });
}

TEST_F(DataStore, AReplacedBlockStaysReadableUntilTheNextFrame) {
    frame(kMs, [] {
        dataSet<std::int32_t>(1, "_v", 4);
        std::int32_t* old = dataGetPtr<std::int32_t>(1, "_v");
        ASSERT_NE(old, nullptr);
        dataSet<std::int64_t>(1, "_v", 8);
        EXPECT_EQ(*old, 4);  // the old block is retired, not freed
        EXPECT_EQ(dataGet<std::int64_t>(1, "_v"), 8);
        EXPECT_FALSE(dataGet<std::int32_t>(1, "_v"));  // a reader of another size gets nothing
    });
    EXPECT_EQ(win.data.trash.size(), 1u);
    frame(kMs, [&] { EXPECT_TRUE(win.data.trash.empty()); });
}

TEST_F(DataStore, DefaultsAreStoredOnlyWhenAbsent) {
    frame(kMs, [] {
        EXPECT_EQ(dataGetDefault<std::int32_t>(1, "_d", 5), 5);
        dataSet<std::int32_t>(1, "_d", 6);
        EXPECT_EQ(dataGetDefault<std::int32_t>(1, "_d", 5), 6);
        std::int32_t* p = dataGetPtrDefault<std::int32_t>(1, "_p", 9);
        *p = 10;
        EXPECT_EQ(*dataGetPtrDefault<std::int32_t>(1, "_p", 9), 10);
        dataSetSlice(1, "_s", "hello");
        EXPECT_EQ(dataGetSliceDefault(1, "_s", "hi"), "hello");  // any length is kept
        EXPECT_EQ(dataGetSliceDefault(1, "_t", "hi"), "hi");
    });
    frame(kMs, [] { EXPECT_EQ(dataGetPtrDefault<std::int32_t>(1, "_p", 9)[0], 10); });
}

TEST_F(DataStore, RemovingIsQuietForAbsentKeysAndASetAfterwardsWins) {
    ridaz::test::LogCapture log;
    frame(kMs, [] {
        dataRemove(1, "_absent");
        dataSet<std::int32_t>(1, "_x", 1);
        dataRemove(1, "_x");
        EXPECT_FALSE(dataGet<std::int32_t>(1, "_x"));
        dataSet<std::int32_t>(1, "_x", 2);
    });
    frame(kMs, [] { EXPECT_EQ(dataGet<std::int32_t>(1, "_x"), 2); });
    EXPECT_TRUE(log.lines.empty());
}

// Waits until `count` reaches `at_least`. A short spin first, so that on a
// machine with a core to spare the other side is caught at once; then a
// sleep on the count, so that on a busy core the other side gets the core
// instead of a waiter that yields it back and forth.
void awaitCount(const std::atomic<int>& count, int at_least) {
    for (int spin = 0; spin < 4096; ++spin)
        if (count.load(std::memory_order_acquire) >= at_least) return;
    for (int seen = count.load(std::memory_order_acquire); seen < at_least;
         seen = count.load(std::memory_order_acquire))
        count.wait(seen, std::memory_order_acquire);
}

void announceCount(std::atomic<int>& count, int value) {
    count.store(value, std::memory_order_release);
    count.notify_one();
}

// A default asked for on the GUI thread never overwrites a value that a
// worker put under the same key, whichever comes first. Were the look-up and
// the store two steps, a put landing between them would be lost. Each round
// starts both sides together on a run of fresh keys that both walk in the
// same order, so that the interleaving comes up many times per hand-over:
// a hand-over costs a whole time slice on a busy core, a key does not.
TEST_F(DataStore, ADefaultNeverOverwritesAValueAnotherThreadPut) {
    frame(kMs, [&] {
        constexpr int kRounds = 100;
        constexpr int kKeysPerRound = 300;
        std::atomic<int> go{-1};
        std::atomic<int> put{-1};
        std::thread worker([&] {
            for (int round = 0; round < kRounds; ++round) {
                awaitCount(go, round);
                for (int k = round * kKeysPerRound; k < (round + 1) * kKeysPerRound; ++k)
                    dataSet<std::int32_t>(win, static_cast<WidgetId>(k), "_msg", 42);
                announceCount(put, round);
            }
        });
        int lost = 0, odd = 0;
        for (int round = 0; round < kRounds; ++round) {
            announceCount(go, round);
            for (int k = round * kKeysPerRound; k < (round + 1) * kKeysPerRound; ++k) {
                std::int32_t seen = dataGetDefault<std::int32_t>(static_cast<WidgetId>(k), "_msg", -1);
                odd += seen != -1 && seen != 42;
            }
            awaitCount(put, round);
            for (int k = round * kKeysPerRound; k < (round + 1) * kKeysPerRound; ++k)
                lost += dataGet<std::int32_t>(static_cast<WidgetId>(k), "_msg") != 42;
        }
        worker.join();
        EXPECT_EQ(odd, 0);
        EXPECT_EQ(lost, 0);
    });
}

TEST_F(DataStore, ADefaultKeepsAValueOfAnotherSize) {
    frame(kMs, [] {
        dataSet<std::int64_t>(3, "_w", 1234);
        EXPECT_EQ(dataGetDefault<std::int32_t>(3, "_w", 5), 5);  // cannot be read as 4 bytes
        EXPECT_EQ(dataGet<std::int64_t>(3, "_w"), 1234);         // and is not replaced
    });
}

TEST_F(DataStore, AWorkerPutsSlicesWithTheWindow) {
    frame(kMs, [&] {
        std::thread worker([&] { dataSetSlice(win, 9, "_text", "from a worker"); });
        worker.join();
        EXPECT_EQ(dataGetSlice(9, "_text"), "from a worker");
    });
}

TEST_F(DataStore, SlicesOfRecordsKeepTheirCountAndType) {
    struct Column {
        float width;
        std::int32_t order;
    };
    frame(kMs, [] {
        dataSetSliceCopies(4, "_cols", Column{80, -1}, 3);
        auto cols = dataGetSliceOf<Column>(4, "_cols");
        ASSERT_TRUE(cols);
        ASSERT_EQ(cols->size(), 3u);
        (*cols)[1].width = 120;
        using Seven = std::array<char, 7>;
        EXPECT_FALSE(dataGetSliceOf<Seven>(4, "_cols"));  // 24 bytes are not whole records of 7
    });
    frame(kMs, [] {
        auto cols = dataGetSliceOf<Column>(4, "_cols");
        ASSERT_TRUE(cols);
        EXPECT_EQ((*cols)[1].width, 120);
        EXPECT_EQ((*cols)[2].order, -1);
    });
}

TEST(DataStoreWithoutWindow, StopsTheProcess) {
    EXPECT_DEATH(dataSet<int>(1, "_x", 1), "current_window was null, pass a \\*Window as first parameter");
}

TEST(DataStoreRaw, AlignmentIsKept) {
    Data data;
    alignas(16) std::byte value[16] = {};
    auto slot = dataPut(data, 1, value, 16, DataWrite::always);
    ASSERT_TRUE(slot);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot->bytes.data()) % 16, 0u);
    auto empty = dataPut(data, 2, {}, 1, DataWrite::always);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes.empty());
}

}  // namespace
}  // namespace ridaz::vodi::test
