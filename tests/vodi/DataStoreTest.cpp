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

// A default asked for on the GUI thread never overwrites a value that
// another thread put under the same key, whichever comes first.
TEST_F(DataStore, OtherThreadsPutWithTheWindowAndTheirValuesWinOverDefaults) {
    frame(kMs, [&] {
        std::atomic<bool> stop = false;
        std::thread worker([&] {
            for (int i = 0; i < 2000; ++i) dataSet<std::int32_t>(win, 9, "_msg", 42);
            stop = true;
        });
        bool sawDefaultAfterPut = false;
        bool put = false;
        while (!stop) {
            std::int32_t v = dataGetDefault<std::int32_t>(9, "_msg", -1);
            if (v == 42) put = true;
            if (put && v == -1) sawDefaultAfterPut = true;
        }
        worker.join();
        EXPECT_FALSE(sawDefaultAfterPut);
        EXPECT_EQ(dataGet<std::int32_t>(9, "_msg"), 42);
        dataSetSlice(win, 9, "_text", "from a worker");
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
