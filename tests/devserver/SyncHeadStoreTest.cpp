// The heads the store hands out: a device that asks again with nothing
// uploaded since is answered the head it was given, and no head is filed per
// request; a head once handed out keeps its meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "devserver/DevStore.hpp"
#include "devserver/SqlQuery.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::devserver {
namespace {

std::int64_t headRows(DevStore& store) {
    auto q = prepare(store, "SELECT count(*) FROM heads").value();
    EXPECT_TRUE(q->row());
    return q->number(0);
}

std::string upload(DevStore& store, const DeviceCredentials& device, std::string_view bytes) {
    const std::string hash = sha256Hex(bytes);
    EXPECT_TRUE(putBlob(store, TokenOwner{device.accountId, device.deviceId}, hash, bytes));
    return hash;
}

SyncHeadState ask(DevStore& store, const DeviceCredentials& device, std::string_view shown) {
    return syncHead(store, TokenOwner{device.accountId, device.deviceId}, shown).value();
}

TEST(DevServerSyncHeads, ADeviceWithNothingNewIsAnsweredTheHeadItWasGiven) {
    test::TempDir dir;
    DevStore store = openDevStore(dir.path).value();
    DeviceCredentials laptop = createAccount(store, "alice").value();
    DeviceCredentials phone = createDevice(store, laptop.accountId).value();
    (void)upload(store, laptop, "filed before the phone asked");

    const SyncHeadState first = ask(store, phone, "");
    const std::int64_t rows = headRows(store);
    // Whatever head it shows, the same head comes back while nothing new is
    // uploaded, and the store files no head for the asking.
    for (const std::string& shown : {std::string(), first.head, first.head, std::string("garbage")}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(ask(store, phone, shown).head, first.head);
    }
    EXPECT_EQ(headRows(store), rows);
    EXPECT_NE(ask(store, laptop, "").head, first.head) << "each device has heads of its own";

    // An upload elsewhere is something new: a new head, listing it until
    // the phone shows a head whose list held it.
    const std::string blob = upload(store, laptop, "filed later");
    const SyncHeadState second = ask(store, phone, first.head);
    EXPECT_NE(second.head, first.head);
    EXPECT_EQ(ask(store, phone, first.head).head, second.head);
    EXPECT_EQ(ask(store, phone, first.head).pull, std::vector<std::string>{blob})
        << "the first head says nothing about the later upload";
    EXPECT_TRUE(ask(store, phone, second.head).pull.empty());
    // The earlier head still stands for what it said: shown again, it takes
    // back nothing the later one acknowledged.
    const SyncHeadState again = ask(store, phone, first.head);
    EXPECT_EQ(again.head, second.head);
    EXPECT_TRUE(again.pull.empty());
}

}  // namespace
}  // namespace ridaz::devserver
