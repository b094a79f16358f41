// When the frame rebuilds the listing: after an index is adopted, and by the
// automatic refresh, at most once every five seconds and only while the
// browser shows with nothing in front of it. A listing drawn from the index
// has its files' sizes read again on a worker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/Frame.hpp"
#include "app/shell/AppJobs.hpp"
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

std::vector<std::uint64_t> sizes(const AppFixture& f) {
    std::vector<std::uint64_t> out;
    for (const MirrorEntry& entry : f.app.browser.listing) out.push_back(entry.size);
    return out;
}

// All files over two documents, newest first: a.pdf on disk with one byte,
// b.pdf not on disk yet. No pass runs by itself.
void allFilesOfTwo(AppFixture& f) {
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath, 0700));
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    VaultIndex index;
    DocEntry a, b;
    a.filename = "a.pdf";
    a.filed_at = 2'000;
    b.filename = "b.pdf";
    b.filed_at = 1'000;
    index.docs.put("0000000000000001", a);
    index.docs.put("0000000000000002", b);
    adoptWithSearch(f.app, std::move(index));
    writeFile(f.app.vault.vaultPath + "/a.pdf", "x");
    listAllFiles(f.app);
    ASSERT_EQ(sizes(f), (std::vector<std::uint64_t>{1, 0}));
}

TEST(ListingRefresh, AllFilesReadsItsSizesOnAWorkerAndShowsThemOnceItEnds) {
    AppFixture f;
    allFilesOfTwo(f);
    const SizeSweep& sweep = f.app.browser.sweep;
    const std::uint64_t generation = f.app.browser.generation;
    writeFile(f.app.vault.vaultPath + "/a.pdf", "xyz");
    writeFile(f.app.vault.vaultPath + "/b.pdf", "xy");

    // The frame that finds the refresh due hands it to the sweep and shows
    // the sizes it had: nothing on disk was examined on its way.
    runFrame(f, 6 * kSecond);
    EXPECT_EQ(sweep.started, 1u);
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(f.app.browser.generation, generation);

    // Its end wakes the loop; the timed work takes the sizes and asks for a frame.
    AppFixture::waitEnded(sweep.job);
    f.win.woken_by_refresh.store(false);
    (void)idleWork(f.app, 6 * kSecond + 1);
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{3, 2}));
    EXPECT_GT(f.app.browser.generation, generation);
    EXPECT_TRUE(f.win.woken_by_refresh.exchange(false));
    EXPECT_EQ(jobStatus(sweep.job), JobStatus::idle);

    // A sweep that finds every size as listed changes nothing and asks for
    // no frame; a file gone from disk lists with size 0.
    const std::uint64_t settled = f.app.browser.generation;
    ASSERT_EQ(std::remove((f.app.vault.vaultPath + "/b.pdf").c_str()), 0);
    runFrame(f, 12 * kSecond);
    AppFixture::waitEnded(sweep.job);
    f.win.woken_by_refresh.store(false);
    (void)idleWork(f.app, 12 * kSecond + 1);
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{3, 0}));
    EXPECT_TRUE(f.win.woken_by_refresh.exchange(false));
    runFrame(f, 18 * kSecond);
    EXPECT_EQ(sweep.started, 3u);
    AppFixture::waitEnded(sweep.job);
    const std::uint64_t unchanged = f.app.browser.generation;
    EXPECT_GT(unchanged, settled);
    f.win.woken_by_refresh.store(false);
    (void)idleWork(f.app, 18 * kSecond + 1);
    EXPECT_EQ(f.app.browser.generation, unchanged);
    EXPECT_FALSE(f.win.woken_by_refresh.load());
}

// An index of documents at these places (folder, filename), filed newest
// first in the order given, so that All files lists them in that order.
VaultIndex indexListingNewestFirst(const std::vector<std::pair<std::string, std::string>>& places) {
    VaultIndex index;
    for (std::size_t i = 0; i < places.size(); ++i) {
        DocEntry doc;
        doc.folder = places[i].first;
        doc.filename = places[i].second;
        doc.filed_at = static_cast<std::int64_t>(100 - i);
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        index.docs.put(id, doc);
    }
    return index;
}

// The sweep reads each folder's files from that folder; the listing
// alternates between folders, a file stands at the top, one is a link to a
// file elsewhere (its target's size shows) and one is gone: each size is
// still the one of its own file.
TEST(ListingRefresh, ASweepFindsEachSizeWhateverFolderTheListingTakesNext) {
    AppFixture f;
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath + "/x/deep", 0700));
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath + "/y", 0700));
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    struct Placed {
        const char* folder;
        const char* filename;
        std::string content;  // empty: a link to a file of 7 bytes outside the vault; "gone": none
    };
    const std::vector<Placed> files = {{"x", "1.pdf", "a"},    {"y", "2.pdf", "bb"},       {"", "3.pdf", "ccc"},
                                       {"x/deep", "4.pdf", "dddd"}, {"y", "5.pdf", ""},     {"x", "6.pdf", "gone"},
                                       {"y", "7.pdf", "eeeeee"}};
    std::vector<std::pair<std::string, std::string>> places;
    for (const Placed& file : files) places.emplace_back(file.folder, file.filename);
    adoptWithSearch(f.app, indexListingNewestFirst(places));
    listAllFiles(f.app);
    ASSERT_EQ(listed(f), (std::vector<std::string>{"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf", "6.pdf", "7.pdf"}));
    TempDir outside;
    writeFile(outside.path + "/target", "outside");
    for (const Placed& file : files) {
        const std::string folder = file.folder[0] == '\0' ? "" : std::string("/") + file.folder;
        const std::string path = f.app.vault.vaultPath + folder + "/" + file.filename;
        if (file.content.empty())
            ASSERT_EQ(::symlink((outside.path + "/target").c_str(), path.c_str()), 0);
        else if (file.content != "gone")
            writeFile(path, file.content);
    }
    runFrame(f, 6 * kSecond);
    AppFixture::waitEnded(f.app.browser.sweep.job);
    (void)idleWork(f.app, 6 * kSecond + 1);
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{1, 2, 3, 4, 7, 0, 6}));
}

// Once a sweep has examined every file, the next ones examine only what the
// kernel told of: the files of a folder something changed in, and links,
// whose targets lie anywhere. Every change still shows with the sweep after
// it: an edit, a file gone, a link's target grown, and a folder renamed
// (above a file's folder too), which has every file examined again.
TEST(ListingRefresh, ASweepExaminesOnlyWhatChangedYetShowsEveryChange) {
    AppFixture f;
    const std::string vault = f.app.vault.vaultPath;
    ASSERT_TRUE(makeDirectories(vault + "/x", 0700));
    ASSERT_TRUE(makeDirectories(vault + "/y", 0700));
    ASSERT_TRUE(makeDirectories(vault + "/a/b", 0700));
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"x", "1.pdf"}, {"x", "2.pdf"}, {"y", "3.pdf"}, {"y", "4.pdf"}, {"", "5.pdf"}, {"a/b", "6.pdf"}, {"y", "7.pdf"}};
    adoptWithSearch(f.app, indexListingNewestFirst(files));
    TempDir outside;
    writeFile(outside.path + "/target", "outside");
    writeFile(vault + "/x/1.pdf", "a");
    writeFile(vault + "/x/2.pdf", "bb");
    writeFile(vault + "/y/3.pdf", "ccc");
    writeFile(vault + "/y/4.pdf", "dddd");
    writeFile(vault + "/5.pdf", "eeeee");
    writeFile(vault + "/a/b/6.pdf", "ffffff");
    ASSERT_EQ(::symlink((outside.path + "/target").c_str(), (vault + "/y/7.pdf").c_str()), 0);
    listAllFiles(f.app);
    const SizeSweep& sweep = f.app.browser.sweep;
    std::int64_t t = 0;
    const auto sweepNow = [&] {
        t += 6 * kSecond;
        runFrame(f, t);
        AppFixture::waitEnded(sweep.job);
        (void)idleWork(f.app, t + 1);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t examined;
        std::vector<std::uint64_t> sizes;
    };
    const Step steps[] = {
        {"the first sweep", [] {}, 7, {1, 2, 3, 4, 5, 6, 7}},
        {"nothing changed", [] {}, 1, {1, 2, 3, 4, 5, 6, 7}},
        {"an edit in x", [&] { writeFile(vault + "/x/1.pdf", "aaaaaaaaaa"); }, 3, {10, 2, 3, 4, 5, 6, 7}},
        {"the link's target grew", [&] { writeFile(outside.path + "/target", "outside, longer"); }, 1,
         {10, 2, 3, 4, 5, 6, 15}},
        {"a file gone from y", [&] { ASSERT_EQ(std::remove((vault + "/y/3.pdf").c_str()), 0); }, 3,
         {10, 2, 0, 4, 5, 6, 15}},
        {"an edit at the top", [&] { writeFile(vault + "/5.pdf", "e"); }, 2, {10, 2, 0, 4, 1, 6, 15}},
        {"a folder above a file's renamed", [&] { std::filesystem::rename(vault + "/a", vault + "/c"); }, 7,
         {10, 2, 0, 4, 1, 0, 15}},
        {"then back, with the file edited",
         [&] {
             writeFile(vault + "/c/b/6.pdf", "ff");
             std::filesystem::rename(vault + "/c", vault + "/a");
         },
         7, {10, 2, 0, 4, 1, 2, 15}},
        {"an edit below it once more", [&] { writeFile(vault + "/a/b/6.pdf", "fff"); }, 2, {10, 2, 0, 4, 1, 3, 15}},
    };
    for (const Step& step : steps) {
        step.change();
        sweepNow();
        EXPECT_EQ(sweep.examined, step.examined) << step.what;
        EXPECT_EQ(sizes(f), step.sizes) << step.what;
    }
}

// Mend: a file written through a second hard link kept outside the vault
// kept its old size: the watch of its folder hears only what is done under
// the folder's own names. A file with more than one name is examined at
// every sweep, as a symbolic link is, until an examination finds it has
// one name left.
TEST(ListingRefresh, AFileWithASecondNameOutsideIsExaminedAtEverySweep) {
    AppFixture f;
    const std::string vault = f.app.vault.vaultPath;
    ASSERT_TRUE(makeDirectories(vault + "/x", 0700));
    ASSERT_TRUE(makeDirectories(vault + "/y", 0700));
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    adoptWithSearch(f.app, indexListingNewestFirst({{"x", "1.pdf"}, {"y", "2.pdf"}}));
    writeFile(vault + "/x/1.pdf", "a");
    writeFile(vault + "/y/2.pdf", "bb");
    TempDir outside;
    const std::string other = outside.path + "/kept-elsewhere.pdf";
    ASSERT_EQ(::link((vault + "/x/1.pdf").c_str(), other.c_str()), 0);
    listAllFiles(f.app);
    const SizeSweep& sweep = f.app.browser.sweep;
    std::int64_t t = 0;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t examined;
        std::vector<std::uint64_t> sizes;
    };
    const Step steps[] = {
        {"the first sweep", [] {}, 2, {1, 2}},
        {"written through the other name", [&] { writeFile(other, "aaaa"); }, 1, {4, 2}},
        {"nothing changed", [] {}, 1, {4, 2}},
        {"written again", [&] { writeFile(other, "aaaaaaa"); }, 1, {7, 2}},
        {"the other name gone", [&] { ASSERT_EQ(std::remove(other.c_str()), 0); }, 1, {7, 2}},
        {"one name left", [] {}, 0, {7, 2}},
    };
    for (const Step& step : steps) {
        step.change();
        t += 6 * kSecond;
        runFrame(f, t);
        AppFixture::waitEnded(sweep.job);
        (void)idleWork(f.app, t + 1);
        EXPECT_EQ(sweep.examined, step.examined) << step.what;
        EXPECT_EQ(sizes(f), step.sizes) << step.what;
    }
}

// A second name made after a file was last examined tells no watch either:
// every twelfth sweep examines every file, so a write through that name
// shows within a minute of refreshes, and from then on at every sweep.
TEST(ListingRefresh, ASecondNameMadeLaterShowsWithinTwelveSweeps) {
    AppFixture f;
    const std::string vault = f.app.vault.vaultPath;
    ASSERT_TRUE(makeDirectories(vault + "/x", 0700));
    f.openSession();
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    adoptWithSearch(f.app, indexListingNewestFirst({{"x", "1.pdf"}, {"x", "2.pdf"}}));
    writeFile(vault + "/x/1.pdf", "a");
    writeFile(vault + "/x/2.pdf", "bb");
    listAllFiles(f.app);
    const SizeSweep& sweep = f.app.browser.sweep;
    std::int64_t t = 0;
    const auto sweepNow = [&] {
        t += 6 * kSecond;
        runFrame(f, t);
        AppFixture::waitEnded(sweep.job);
        (void)idleWork(f.app, t + 1);
    };
    sweepNow();
    ASSERT_EQ(sweep.examined, 2u) << "the first sweep examines every file";
    TempDir outside;
    const std::string other = outside.path + "/made-later.pdf";
    ASSERT_EQ(::link((vault + "/x/2.pdf").c_str(), other.c_str()), 0);
    writeFile(other, "bbbbbbbb");
    std::vector<std::uint64_t> examined;
    int shown_after = 0;
    for (int n = 1; n <= 12 && shown_after == 0; ++n) {
        sweepNow();
        examined.push_back(sweep.examined);
        if (sizes(f) == std::vector<std::uint64_t>{1, 8}) shown_after = n;
    }
    ASSERT_GT(shown_after, 0) << "shown within twelve sweeps";
    EXPECT_EQ(examined.back(), 2u) << "by a sweep that examined every file";
    EXPECT_EQ(std::ranges::count(examined, 0u), static_cast<std::ptrdiff_t>(examined.size() - 1))
        << "the others examined nothing";
    writeFile(other, "bbb");
    sweepNow();
    EXPECT_EQ(sweep.examined, 1u) << "from then on the file of two names at every sweep";
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{1, 3}));
}

TEST(ListingRefresh, ASweepOfAnotherListingIsDropped) {
    AppFixture f;
    allFilesOfTwo(f);
    writeFile(f.app.vault.vaultPath + "/a.pdf", "xyz");
    runFrame(f, 6 * kSecond);
    AppFixture::waitEnded(f.app.browser.sweep.job);
    // The user turned a filter on meanwhile: the list was built again, with
    // the sizes of now, and the sweep's older ones are not laid over it.
    writeFile(f.app.vault.vaultPath + "/a.pdf", "xyzw");
    f.app.browser.filter_missing_description = true;
    listAllFiles(f.app);
    const std::uint64_t generation = f.app.browser.generation;
    (void)idleWork(f.app, 6 * kSecond + 1);
    EXPECT_EQ(sizes(f), (std::vector<std::uint64_t>{4, 0}));
    EXPECT_EQ(f.app.browser.generation, generation);
}

TEST(ListingRefresh, TheRefreshAfterASyncIsTheTimedOneNotASecondSweep) {
    AppFixture f;
    allFilesOfTwo(f);
    const SizeSweep& sweep = f.app.browser.sweep;
    // A pass ended that pulled the index already loaded, while the timed
    // refresh was due too: the same step takes both with one sweep.
    VaultState& v = f.app.vault;
    v.indexHash = "h1";
    v.sync.pulledIndex = true;
    v.sync.pulledIndexHash = "h1";
    v.sync.job.status.store(static_cast<std::uint8_t>(JobStatus::done), std::memory_order_release);
    f.app.sync_end_handled = false;
    (void)idleWork(f.app, 10 * kSecond);
    EXPECT_TRUE(f.app.sync_end_handled);
    AppFixture::waitEnded(sweep.job);
    (void)idleWork(f.app, 10 * kSecond + 1);
    EXPECT_EQ(sweep.started, 1u);
    // And the next comes five seconds after it.
    (void)idleWork(f.app, 15 * kSecond);
    EXPECT_EQ(sweep.started, 1u);
    (void)idleWork(f.app, 15 * kSecond + 1);
    EXPECT_EQ(sweep.started, 2u);
}

}  // namespace
}  // namespace ridaz::test
