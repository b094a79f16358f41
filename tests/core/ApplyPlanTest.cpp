/*
 * Checks how newDocId builds an id from a time and random bytes, and that an upload answered with
 * too long a head changes neither the saved config nor the index. The id tests feed a scripted
 * byte queue, so results are exact even for collisions and a source that runs dry. The upload test
 * runs applyPlanTo against a capturing HTTP server and a temporary home, then compares the error,
 * the stored head, the request count and the in-memory index.
 */
#include <gtest/gtest.h>

#include <deque>

#include "core/sync/ApplyPlan.hpp"
#include "core/sync/SyncHead.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// Hands out the bytes queued, in order.
struct QueuedRandom {
    std::deque<std::uint8_t> bytes;
    RandomSource source() {
        // The lambda captures nothing and finds the queue through the self pointer, so this object
        // must outlive the RandomSource it hands out.
        return RandomSource{this, [](void* self, std::span<std::uint8_t> out) -> Status {
                                auto* queued = static_cast<QueuedRandom*>(self);
                                for (std::uint8_t& b : out) {
                                    // Bytes taken before the queue ran dry stay consumed; the
                                    // failing row below supplies one byte where an id needs two.
                                    if (queued->bytes.empty()) return fail(Error::EntropyUnavailable);
                                    b = queued->bytes.front();
                                    queued->bytes.pop_front();
                                }
                                return {};
                            }};
    }
};

TEST(ApplyPlan, NewDocumentIdsCarryTheTimeAndTwoRandomBytes) {
    struct Row {
        const char* name;
        std::int64_t t;
        std::deque<std::uint8_t> random;
        std::vector<std::string> taken;
        Result<std::string> id;
    };
    const std::int64_t t = 0x018C5F3A2B1Cll;  // a time in 2023, in ms
    // In the first row the 48-bit time becomes twelve hex digits, 018c5f3a2b1c, and the bytes AB
    // CD add the last four. In the fourth that id is taken, so the next two bytes, 00 07, are
    // drawn.
    const Row rows[] = {
        {"time and bytes, big-endian hex", t, {0xAB, 0xCD}, {}, "018c5f3a2b1cabcd"},
        {"time zero is zero-padded", 0, {0x00, 0x01}, {}, "0000000000000001"},
        {"largest 48-bit time", (std::int64_t{1} << 48) - 1, {0xFF, 0xFF}, {}, "ffffffffffffffff"},
        {"a taken id is drawn again", t, {0xAB, 0xCD, 0x00, 0x07}, {"018c5f3a2b1cabcd"}, "018c5f3a2b1c0007"},
        {"time past 48 bits", std::int64_t{1} << 48, {0, 0}, {}, std::unexpected(Error::InvalidData)},
        {"negative time", -1, {0, 0}, {}, std::unexpected(Error::InvalidData)},
        {"a failing random source", t, {0xAB}, {}, std::unexpected(Error::EntropyUnavailable)},
    };
    for (const Row& row : rows) {
        QueuedRandom random{row.random};
        OrderedMap<DocEntry> docs;
        for (const std::string& id : row.taken) docs.put(id, DocEntry{});
        EXPECT_EQ(newDocId(random.source(), row.t, docs), row.id) << row.name;
    }
}

TEST(ApplyPlan, IdDrawsGiveUpWhenEveryDrawIsTaken) {
    QueuedRandom random;
    OrderedMap<DocEntry> docs;
    docs.put("0000000000010000", DocEntry{});
    // Time 1 with two zero bytes gives 0000000000010000, the id already in docs, so each draw
    // collides. Queuing two bytes per permitted draw empties the queue exactly at the limit.
    for (int i = 0; i < kMaxDocIdDraws; ++i) random.bytes.insert(random.bytes.end(), {0, 0});
    EXPECT_EQ(newDocId(random.source(), 1, docs), std::unexpected(Error::AlreadyExists));
    EXPECT_TRUE(random.bytes.empty()) << "every draw was tried";
}

// A head the config could not hold must not get there: config.json would no
// longer load and the device would be stuck.
TEST(ApplyPlan, AnOversizedHeadFromABlobUploadLeavesTheConfigAlone) {
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    Config config;
    config.head = "h-1";
    ASSERT_TRUE(saveConfig(env, config));
    const std::string file = home.path + "/note.txt";
    test::writeFile(file, "some text");

    test::HttpCapture server;
    // One byte over the limit is the smallest head that must be refused.
    server.reply(200, std::string(kSyncHeadMaxSize + 1, 'h'));
    Session session{systemRandom(), systemWallClock(), apiClientInit(server.baseUrl(), std::nullopt, "tok").value(),
                    Key32{}};
    FetchedIndex current;
    current.index = newVaultIndex(systemRandom()).value();
    PlanRow row;
    row.kind = PlanKind::NEW;
    row.filename = "note.txt";
    row.local_path = file;
    Status applied = applyPlanTo(session, env, row, current);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), Error::InvalidResponse);
    EXPECT_EQ(loadConfig(env).value()->head, "h-1");
    EXPECT_EQ(server.taken().size(), 1u) << "the index is not touched after the refused upload";
    EXPECT_TRUE(current.index.docs.empty());
}

}  // namespace
}  // namespace ridaz
