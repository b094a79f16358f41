// When the frame rebuilds the listing: after an index is adopted, and by the
// automatic refresh, at most once every five seconds and only while the
// browser shows with nothing in front of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/Frame.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

void runFrame(AppFixture& f, std::int64_t t) {
    ASSERT_TRUE(vodi::windowBegin(f.win, t));
    EXPECT_TRUE(frame(f.app));
    ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
}

std::vector<std::string> listed(const AppFixture& f) {
    std::vector<std::string> names;
    for (const MirrorEntry& entry : f.app.browser.listing) names.push_back(entry.name);
    return names;
}

TEST(ListingRefresh, TheFrameRefreshesAfterMoreThanFiveSecondsWhileNothingCovers) {
    AppFixture f;
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath, 0700));
    f.openSession();
    f.loadAndAdoptIndex();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;  // a running pass holds the refresh back
    listFolder(f.app, f.app.vault.vaultPath);
    writeFile(f.app.vault.vaultPath + "/new.txt", "x");

    runFrame(f, 5 * kSecond);  // not more than five seconds since the start
    EXPECT_TRUE(listed(f).empty());
    f.app.modal = Modal{ModalKind::settings};
    runFrame(f, 6 * kSecond);
    EXPECT_TRUE(listed(f).empty());
    f.app.modal.reset();
    runFrame(f, 6 * kSecond);
    EXPECT_EQ(listed(f), (std::vector<std::string>{"new.txt"}));

    writeFile(f.app.vault.vaultPath + "/later.txt", "x");
    runFrame(f, 11 * kSecond);
    EXPECT_EQ(listed(f).size(), 1u);
    runFrame(f, 11 * kSecond + 1);
    EXPECT_EQ(listed(f), (std::vector<std::string>{"later.txt", "new.txt"}));
}

TEST(ListingRefresh, AnAdoptedIndexShowsInTheListingInTheSameFrame) {
    AppFixture f;
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath, 0700));
    writeFile(f.app.vault.vaultPath + "/a.pdf", "x");
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    listFolder(f.app, f.app.vault.vaultPath);
    ASSERT_EQ(f.app.browser.listing.size(), 1u);
    EXPECT_EQ(f.app.browser.listing[0].filed_at, 0);

    VaultIndex index;
    DocEntry doc;
    doc.filename = "a.pdf";
    doc.filed_at = 42;
    index.docs.put("0000000000000001", doc);
    const std::vector<std::uint8_t> sealed = sealIndex(systemRandom(), index, {}, fixedVaultKey()).value();
    f.server.reply(200, std::string(sealed.begin(), sealed.end()));
    startIndexWorker(f.app);
    AppFixture::settle(f.app.vault.indexJob);
    runFrame(f, kSecond);
    ASSERT_TRUE(indexAdopted(f.app));
    ASSERT_EQ(f.app.browser.listing.size(), 1u);
    EXPECT_EQ(f.app.browser.listing[0].filed_at, 42);
}

}  // namespace
}  // namespace ridaz::test
