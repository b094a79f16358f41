#include "app/browser/BrowserListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/shell/AppState.hpp"
#include "core/foundation/Error.hpp"
#include "core/search/SearchIndex.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::uint32_t kSearchQueryLimit = 800;
constexpr std::size_t kSearchListLimit = 200;
constexpr std::uint32_t kTagMatchScore = 100'000;

bool hiddenName(const AppState& app, std::string_view name) {
    return !app.settings.show_dotfiles && !name.empty() && name.front() == '.';
}

std::string_view lastComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The common start of every builder. The lists keep their memory.
void resetListing(AppState& app, BrowserSource source) {
    BrowserListing& b = app.browser;
    b.listing.clear();
    b.crumbs.clear();
    b.listing_error.reset();
    b.settle_frames = 5;
    app.table.last_click_row.reset();  // a row index of the old listing
    b.source = source;
    ++b.generation;
}

// `path` with `from` (the item itself or a folder above it) replaced by `to`;
// none when `path` is neither.
std::optional<std::string> renamedUnder(std::string_view path, std::string_view from, std::string_view to) {
    if (path == from) return std::string(to);
    if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/')
        return std::string(to) + std::string(path.substr(from.size()));
    return std::nullopt;
}

// Where a document of the adopted index now lies here.
std::string shownRelPath(const BrowserListing& b, std::string path) {
    for (const auto& [from, to] : b.local_renames)
        if (std::optional<std::string> moved = renamedUnder(path, from, to)) path = std::move(*moved);
    return path;
}

std::int64_t filedAtOf(const BrowserListing& b, std::string_view relPath) {
    const DocMeta* meta = b.doc_meta.find(relPath);
    return meta ? meta->filed_at : 0;
}

bool hasTag(std::span<const std::string> tags, std::string_view tag) {
    return std::ranges::find(tags, tag) != tags.end();
}

// A document or folder that carries a tag twice still counts once for it.
void countTagsOnce(std::unordered_map<std::string_view, std::uint64_t>& counts, std::span<const std::string> tags) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (!hasTag(tags.first(i), tags[i])) ++counts[tags[i]];
}

void buildCrumbs(BrowserListing& b, std::string_view vaultDir, std::string_view folder) {
    b.crumbs.push_back(PathCrumb{std::string(lastComponent(vaultDir)), vaultDir.size()});
    // A folder outside the vault (never listed by the views) gets the
    // vault's crumb alone rather than crumbs that point past its end.
    std::size_t at = folder.starts_with(vaultDir) ? vaultDir.size() : folder.size();
    while (at < folder.size()) {
        while (at < folder.size() && folder[at] == '/') ++at;
        if (at == folder.size()) break;
        const std::size_t start = at;
        while (at < folder.size() && folder[at] != '/') ++at;
        b.crumbs.push_back(PathCrumb{std::string(folder.substr(start, at - start)), at});
    }
}

// Reads the open folder's entries into the listing; a read error ends the
// reading with what was read so far.
void readFolderEntries(AppState& app, DIR* dir) {
    BrowserListing& b = app.browser;
    const int fd = dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (hiddenName(app, name)) continue;
        MirrorEntry item;
        item.name.assign(name);
        item.path = pathJoin(app.current_folder, name);
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            isDir = fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(own.st_mode);
        }
        if (isDir) {
            item.is_dir = true;
        } else {
            struct stat st {};
            if (fstatat(fd, entry->d_name, &st, 0) == 0 && st.st_size > 0) item.size = static_cast<std::uint64_t>(st.st_size);
            item.filed_at = filedAtOf(b, relativeToVault(app.vault.vaultPath, item.path));
        }
        b.listing.push_back(std::move(item));
    }
}

// One document of the adopted index as the search ranks it.
struct RankedDoc {
    const DocEntry* doc = nullptr;
    std::uint32_t score = 0;
    bool hit = false;
};

// A document number as the index writes document ids.
struct PlainDocId {
    std::array<char, 16> digits{};
    std::string_view view() const { return {digits.data(), digits.size()}; }
};

PlainDocId plainDocId(std::uint64_t number) {
    static constexpr char kHex[] = "0123456789abcdef";
    PlainDocId id;
    for (std::size_t i = id.digits.size(); i-- > 0; number >>= 4) id.digits[i] = kHex[number & 0xf];
    return id;
}

// The loaded search index's hits for the active query, best first.
Result<std::vector<SearchHit>> textHits(const BrowserListing& b) {
    SearchQuery query;
    query.text = b.active_query;
    query.limit = kSearchQueryLimit;
    return b.search_index->query(query);
}

// The text hits alone, when no document can match by tag and every id is
// plain: each hit is looked up by its id, so a keystroke costs the hits,
// not a walk over every document of the index.
Status searchHitsInto(AppState& app, std::vector<MirrorEntry>& out) {
    BrowserListing& b = app.browser;
    const VaultIndex& index = *app.adopted_index;
    struct Hit {
        const DocEntry* doc = nullptr;
        std::size_t order = 0;
        std::uint32_t score = 0;
    };
    std::vector<Hit> found;
    if (b.search_index) {
        auto hits = textHits(b);
        if (!hits) return fail(hits.error());
        for (const SearchHit& hit : *hits) {
            const auto located = index.docs.locate(plainDocId(b.search_index->docs.at(hit.doc).id).view());
            if (!located) continue;  // the adopted index no longer holds it
            const auto same = std::ranges::find(found, located->value, &Hit::doc);
            if (same != found.end())
                same->score += hit.score;
            else
                found.push_back(Hit{located->value, located->order, hit.score});
        }
    }
    std::ranges::sort(found, [](const Hit& x, const Hit& y) { return x.score != y.score ? x.score > y.score : x.order < y.order; });
    if (found.size() > kSearchListLimit) found.resize(kSearchListLimit);
    for (const Hit& hit : found) appendRelEntry(app, out, shownRelPath(b, docRelPath(*hit.doc)), false);
    return {};
}

// The text hits of the loaded search index and the tag matches of the
// adopted index, best first; equal scores keep the index's order. Ids that
// are not hexadecimal have no number and are never found.
Status searchInto(AppState& app, std::vector<MirrorEntry>& out) {
    BrowserListing& b = app.browser;
    if (b.plain_doc_ids && std::ranges::find(b.tag_list, b.active_query) == b.tag_list.end())
        return searchHitsInto(app, out);
    const VaultIndex& index = *app.adopted_index;
    std::vector<RankedDoc> docs;
    std::unordered_map<std::uint64_t, std::size_t> byNumber;
    docs.reserve(index.docs.size());
    byNumber.reserve(index.docs.size());
    for (const auto& [id, doc] : index.docs) {
        const std::optional<std::uint64_t> number = docNumberOf(id);
        if (!number) continue;
        RankedDoc ranked{&doc};
        if (hasTag(doc.tags, b.active_query)) {
            ranked.score = kTagMatchScore;
            ranked.hit = true;
        }
        const auto [at, added] = byNumber.try_emplace(*number, docs.size());
        if (added)
            docs.push_back(ranked);
        else
            docs[at->second] = ranked;  // a later document with the same number wins
    }
    if (b.search_index) {
        auto hits = textHits(b);
        if (!hits) return fail(hits.error());
        for (const SearchHit& hit : *hits) {
            const auto found = byNumber.find(b.search_index->docs.at(hit.doc).id);
            if (found == byNumber.end()) continue;  // the adopted index no longer holds it
            docs[found->second].score += hit.score;
            docs[found->second].hit = true;
        }
    }
    std::vector<const RankedDoc*> ranked;
    for (const RankedDoc& doc : docs)
        if (doc.hit) ranked.push_back(&doc);
    std::ranges::stable_sort(ranked, [](const RankedDoc* x, const RankedDoc* y) { return x->score > y->score; });
    if (ranked.size() > kSearchListLimit) ranked.resize(kSearchListLimit);
    for (const RankedDoc* doc : ranked) appendRelEntry(app, out, shownRelPath(b, docRelPath(*doc->doc)), false);
    return {};
}

std::int64_t realTimeMs(const AppState& app) { return wallClockMs(app.browser.clock); }

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

constexpr std::uint32_t kWatchedChanges = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                          IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The marks of SizeSweep::changed.
constexpr std::uint8_t kQuiet = 0;
constexpr std::uint8_t kChanged = 1;
constexpr std::uint8_t kUnwatched = 2;  // nothing tells of its changes: examined at every sweep
// A second name given to a file outside the vault tells no watch, nor does
// a write through it, until an examination finds the name: every this many
// sweeps (a minute of refreshes) every file is examined.
constexpr std::uint32_t kSweepsBetweenWholeLooks = 12;

// The position of `folder` among the sweep's folders, added, after those
// above it up to the vault folder, when it is not there yet. `parents` is
// parallel to the folders: the one above each, if any.
std::uint32_t addFolder(SizeSweep& sweep, std::unordered_map<std::string, std::uint32_t>& known,
                        std::vector<std::int64_t>& parents, std::string_view folder, std::string_view vaultPath) {
    if (auto found = known.find(std::string(folder)); found != known.end()) return found->second;
    std::int64_t parent = -1;
    if (folder.size() > vaultPath.size() + 1 && folder.starts_with(vaultPath) && folder[vaultPath.size()] == '/')
        parent = addFolder(sweep, known, parents, folderOf(folder), vaultPath);
    const auto at = static_cast<std::uint32_t>(sweep.folders.size());
    sweep.folders.emplace_back(folder);
    parents.push_back(parent);
    known.emplace(folder, at);
    return at;
}

// Watches the folders of the sweep's files and those above them, each
// once; a folder whose own watch or one above it failed is examined at
// every sweep. A fresh watch list starts the reports anew, and the next
// sweep examines every file.
void watchFolders(SizeSweep& sweep, std::string_view vaultPath) {
    sweep.whole = true;
    sweep.folders.clear();
    sweep.watches.clear();
    sweep.folder_of.clear();
    sweep.watch = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    std::unordered_map<std::string, std::uint32_t> known;
    std::vector<std::int64_t> parents;
    for (const std::uint32_t i : sweep.order)
        sweep.folder_of.push_back(addFolder(sweep, known, parents, folderOf(sweep.paths[i]), vaultPath));
    // Those above come first: each folder's mark follows theirs.
    sweep.changed.assign(sweep.folders.size(), kQuiet);
    std::unordered_set<int> taken;
    for (std::size_t f = 0; f < sweep.folders.size(); ++f) {
        const int wd = sweep.watch.fd < 0 ? -1
                                          : ::inotify_add_watch(sweep.watch.fd, sweep.folders[f].c_str(), kWatchedChanges);
        // One folder under two names tells of its changes under one of them.
        const bool own = wd >= 0 && taken.insert(wd).second;
        sweep.watches.push_back(own ? wd : -1);
        const bool above = parents[f] >= 0 && sweep.changed[static_cast<std::size_t>(parents[f])] == kUnwatched;
        if (!own || above) sweep.changed[f] = kUnwatched;
    }
    sweep.links.assign(sweep.order.size(), 0);
}

// The folder of `folders` that watch `wd` tells of; none for another.
std::optional<std::size_t> watchedFolder(const SizeSweep& sweep, int wd) {
    const auto found = std::ranges::find(sweep.watches, wd);
    if (found == sweep.watches.end()) return std::nullopt;
    return static_cast<std::size_t>(found - sweep.watches.begin());
}

// Takes the kernel's reports since the last sweep: marks the folders whose
// files changed, or asks for a whole sweep when a folder came, went or was
// replaced, or reports were lost.
void takeReports(SizeSweep& sweep) {
    if (sweep.watch.fd < 0) return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(sweep.watch.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const std::string_view name(buffer + at + sizeof event, ::strnlen(buffer + at + sizeof event, event.len));
            at += sizeof event + event.len;
            if (event.mask & (IN_Q_OVERFLOW | IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                sweep.whole = true;
                continue;
            }
            const std::optional<std::size_t> folder = watchedFolder(sweep, event.wd);
            if (!folder) continue;
            // A name that leads on to a watched folder (a link put in its
            // place) changes every file below it.
            const std::string& path = sweep.folders[*folder];
            for (const std::string& other : sweep.folders)
                if (other.size() == path.size() + 1 + name.size() && other.starts_with(path) &&
                    other[path.size()] == '/' && std::string_view(other).substr(path.size() + 1) == name)
                    sweep.whole = true;
            if (sweep.changed[*folder] == kQuiet) sweep.changed[*folder] = kChanged;
        }
    }
}

// The worker's part of a sweep: one examination per file it has to look
// at, nothing else. Each is made from its folder, opened once for all its
// files: looked up from the root, every path would cost a walk through all
// its folders again, at every sweep.
void sweepSizes(SizeSweep& sweep, const Refresh& wake) {
    std::string_view openFolder;
    UniqueFd folder;
    bool opened = false;
    std::uint64_t examined = 0;
    for (std::size_t k = 0; k < sweep.order.size(); ++k) {
        if (!sweep.every_file && sweep.changed[sweep.folder_of[k]] == kQuiet && !sweep.links[k]) continue;
        const std::uint32_t i = sweep.order[k];
        const std::string& path = sweep.paths[i];
        const std::string_view name = folderOf(path);
        if (!opened || name != openFolder) {
            folder = UniqueFd(::open(std::string(name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            openFolder = name;
            opened = true;
        }
        ++examined;
        struct stat st {};
        const char* own = path.c_str() + name.size() + 1;
        int found = folder.fd >= 0 ? ::fstatat(folder.fd, own, &st, AT_SYMLINK_NOFOLLOW) : ::lstat(path.c_str(), &st);
        // A link, and a file with another name, perhaps outside the vault,
        // change where no watch hears it: they are examined at every sweep.
        sweep.links[k] = found == 0 && (S_ISLNK(st.st_mode) || st.st_nlink > 1);
        // A link shows the size of what it leads to.
        if (sweep.links[k]) found = folder.fd >= 0 ? ::fstatat(folder.fd, own, &st, 0) : ::stat(path.c_str(), &st);
        sweep.sizes[i] = found == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    for (std::uint8_t& mark : sweep.changed)
        if (mark == kChanged) mark = kQuiet;
    sweep.whole = false;
    sweep.examined = examined;
    jobFinish(sweep.job, JobStatus::done, wake);
}

// Starts a sweep over the listing's files; one that runs takes the request
// as `again`. The paths are taken, and their folders watched, once per
// listing.
void startSizeSweep(AppState& app, const Refresh& wake) {
    BrowserListing& b = app.browser;
    SizeSweep& sweep = b.sweep;
    if (jobStatus(sweep.job) == JobStatus::running) {
        sweep.again = true;
        return;
    }
    sweep.again = false;
    if (b.listing.empty()) return;
    const ListingStamp stamp = listingStamp(b);
    try {
        if (sweep.paths_for != stamp) {
            sweep.paths_for.reset();
            sweep.paths.clear();
            sweep.paths.reserve(b.listing.size());
            for (const MirrorEntry& entry : b.listing) sweep.paths.push_back(entry.is_dir ? std::string() : entry.path);
            sweep.order.clear();
            for (std::size_t i = 0; i < sweep.paths.size(); ++i)
                if (sweep.paths[i].find('/') != std::string::npos) sweep.order.push_back(static_cast<std::uint32_t>(i));
            std::ranges::stable_sort(sweep.order, [&](std::uint32_t x, std::uint32_t y) {
                return folderOf(sweep.paths[x]) < folderOf(sweep.paths[y]);
            });
            watchFolders(sweep, app.vault.vaultPath);
            sweep.paths_for = stamp;
        } else {
            takeReports(sweep);
            if (sweep.whole) watchFolders(sweep, app.vault.vaultPath);
        }
        // A file not examined keeps the size listed.
        sweep.sizes.resize(b.listing.size());
        for (std::size_t i = 0; i < b.listing.size(); ++i) sweep.sizes[i] = b.listing[i].size;
    } catch (const std::bad_alloc&) {
        sweep.paths_for.reset();
        return;  // the next refresh tries again
    }
    ++sweep.started;
    sweep.every_file = sweep.whole || ++sweep.since_every_file >= kSweepsBetweenWholeLooks;
    if (sweep.every_file) sweep.since_every_file = 0;
    (void)jobStart(sweep.job, [&sweep, wake] { sweepSizes(sweep, wake); });
}

}  // namespace

// ---- Builders -----------------------------------------------------------------------------

void refreshListing(AppState& app) {
    switch (app.browser.source) {
        case BrowserSource::folder: {
            const std::string folder = app.current_folder;  // listFolder replaces it
            listFolder(app, folder);
            return;
        }
        case BrowserSource::tag:
            if (app.browser.current_tag) listTagDocs(app, *app.browser.current_tag);
            return;
        case BrowserSource::search: runSearch(app); return;
        case BrowserSource::all_files: listAllFiles(app); return;
    }
    fatal("refreshListing: source outside the set");
}

ListingStamp listingStamp(const BrowserListing& b) {
    return ListingStamp{b.generation, b.views_generation, b.listing.data(), b.listing.size()};
}

bool refreshListingIfChanged(AppState& app) {
    BrowserListing& b = app.browser;
    std::vector<MirrorEntry> before = std::move(b.listing);
    std::vector<PathCrumb> crumbsBefore = std::move(b.crumbs);
    std::optional<std::string> errorBefore = std::move(b.listing_error);
    const BrowserSource sourceBefore = b.source;
    const std::uint8_t settleBefore = b.settle_frames;
    const std::uint64_t generationBefore = b.generation;
    const std::optional<std::uint64_t> clickBefore = app.table.last_click_row;
    b.listing = std::vector<MirrorEntry>();
    b.listing.reserve(before.size());
    refreshListing(app);
    const bool unchanged = b.listing == before && b.crumbs == crumbsBefore && b.listing_error == errorBefore &&
                           b.source == sourceBefore;
    if (!unchanged) return true;
    // The old entries stay, not just their equal: rows kept from them
    // borrow their texts.
    b.listing = std::move(before);
    b.crumbs = std::move(crumbsBefore);
    b.listing_error = std::move(errorBefore);
    b.settle_frames = settleBefore;
    b.generation = generationBefore;
    app.table.last_click_row = clickBefore;
    return false;
}

bool refreshListingAutomatic(AppState& app, const Refresh& wake) {
    BrowserListing& b = app.browser;
    switch (b.source) {
        case BrowserSource::folder: return refreshListingIfChanged(app);
        case BrowserSource::all_files:
            // The date filter's days moved on (midnight UTC, a new month):
            // which documents pass is another question now.
            if (b.filter_added != AddedFilter::any && addedBounds(b.filter_added, realTimeMs(app)) != b.listed_bounds)
                return refreshListingIfChanged(app);
            [[fallthrough]];
        case BrowserSource::tag:
        case BrowserSource::search: startSizeSweep(app, wake); return false;
    }
    fatal("refreshListingAutomatic: source outside the set");
}

bool collectSizeSweep(AppState& app, const Refresh& wake) {
    BrowserListing& b = app.browser;
    SizeSweep& sweep = b.sweep;
    const JobStatus status = jobStatus(sweep.job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    jobReset(sweep.job);
    bool changed = false;
    if (status == JobStatus::done && sweep.paths_for == listingStamp(b) && sweep.sizes.size() == b.listing.size()) {
        for (std::size_t i = 0; i < b.listing.size(); ++i) {
            MirrorEntry& entry = b.listing[i];
            if (entry.is_dir || entry.size == sweep.sizes[i]) continue;
            entry.size = sweep.sizes[i];
            changed = true;
        }
    }
    if (changed) {
        // The rows and the tables' cached order go by the generation; the
        // entries themselves stay, and so do the sweep's paths.
        ++b.generation;
        app.table.last_click_row.reset();
        sweep.paths_for = listingStamp(b);
    }
    if (sweep.again) startSizeSweep(app, wake);
    return changed;
}

void listFolder(AppState& app, std::string_view path) {
    require(!path.empty() && path.front() == '/', "listFolder: the folder path is not absolute");
    BrowserListing& b = app.browser;
    try {
        std::string folder(path);  // `path` may be current_folder itself
        resetListing(app, BrowserSource::folder);
        app.current_folder = std::move(folder);
        buildCrumbs(b, app.vault.vaultPath, app.current_folder);
        DIR* dir = opendir(app.current_folder.c_str());
        if (!dir) {
            const Error error = errorFromErrno(errno);
            try {
                b.listing_error = "Cannot open " + app.current_folder + ": " + std::string(errorName(error));
            } catch (const std::bad_alloc&) {
                b.listing_error = "cannot open directory";
            }
            return;
        }
        readFolderEntries(app, dir);
        closedir(dir);
        sortListing(b.listing);
    } catch (const std::bad_alloc&) {
        fatal("out of memory");
    }
}

void listTagDocs(AppState& app, std::uint64_t index) {
    BrowserListing& b = app.browser;
    if (index >= b.tag_list.size()) return;
    resetListing(app, BrowserSource::tag);
    b.current_tag = index;
    const std::string_view tag = b.tag_list[index];
    for (const auto& [key, meta] : b.doc_meta)
        if (hasTag(meta.tags, tag)) appendRelEntry(app, b.listing, key, false);
    for (const auto& [key, meta] : b.folder_meta)
        if (hasTag(meta.tags, tag)) appendRelEntry(app, b.listing, key, true);
    sortListing(b.listing);
}

void runSearch(AppState& app) {
    BrowserListing& b = app.browser;
    resetListing(app, BrowserSource::search);
    if (b.active_query.empty()) return;
    if (!indexAdopted(app)) {
        b.listing_error = "Index not loaded yet. Unlock and wait for the index, then search.";
        return;
    }
    // Carried bytes that did not load fail every search with their error.
    std::optional<std::string_view> failure = b.search_index_error;
    if (!failure) {
        try {
            if (Status searched = searchInto(app, b.listing); !searched) failure = errorName(searched.error());
        } catch (const std::bad_alloc&) {
            failure = errorName(Error::OutOfMemory);
        }
    }
    if (!failure) return;
    b.listing.clear();
    try {
        b.listing_error = "Search failed: " + std::string(*failure);
    } catch (const std::bad_alloc&) {
        b.listing_error = "search failed";
    }
}

void listAllFiles(AppState& app) {
    BrowserListing& b = app.browser;
    resetListing(app, BrowserSource::all_files);
    const AddedBounds bounds = addedBounds(b.filter_added, realTimeMs(app));
    b.listed_bounds = bounds;
    struct Kept {
        std::string_view rel_path;
        std::int64_t filed_at = 0;
    };
    std::vector<Kept> kept;
    for (const auto& [key, meta] : b.doc_meta) {
        if (b.filter_missing_tags && !meta.tags.empty()) continue;
        if (b.filter_missing_description && !meta.description.empty()) continue;
        if (b.filter_unfiled && key.find('/') != std::string::npos && !key.starts_with("Incoming/")) continue;
        if (b.filter_added != AddedFilter::any &&
            (meta.filed_at < bounds.lower || (bounds.upper && meta.filed_at >= *bounds.upper)))
            continue;
        try {
            kept.push_back(Kept{key, meta.filed_at});
        } catch (const std::bad_alloc&) {
            // Left out of this listing; the next rebuild tries again.
        }
    }
    std::ranges::stable_sort(kept, [](const Kept& a, const Kept& c) { return a.filed_at > c.filed_at; });
    for (const Kept& doc : kept) appendRelEntry(app, b.listing, doc.rel_path, false);
}

void appendRelEntry(const AppState& app, std::vector<MirrorEntry>& list, std::string_view relPath, bool isFolder) {
    const std::string_view name = lastComponent(relPath);
    if (hiddenName(app, name)) return;
    try {
        MirrorEntry entry;
        entry.name.assign(name);
        entry.path = pathJoin(app.vault.vaultPath, relPath);
        entry.is_dir = isFolder;
        if (!isFolder) {
            struct stat st {};
            if (stat(entry.path.c_str(), &st) == 0 && st.st_size > 0) entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.filed_at = filedAtOf(app.browser, relPath);
        }
        list.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // Left out silently; the rest of the listing still shows.
    }
}

void noteLocalRename(BrowserListing& b, std::string_view from, std::string_view to) {
    if (from.empty() || from == to) return;
    std::vector<std::pair<std::string, std::string>> moved;
    for (const auto& [key, meta] : b.doc_meta)
        if (std::optional<std::string> now = renamedUnder(key, from, to)) moved.emplace_back(key, std::move(*now));
    for (auto& [key, now] : moved) {
        DocMeta meta = std::move(*b.doc_meta.find(key));
        b.doc_meta.erase(key);
        b.doc_meta.put(std::move(now), std::move(meta));
    }
    b.local_renames.emplace_back(from, to);
}

void carryLocalRenames(AppState& app, std::span<const std::pair<std::string, std::string>> renames) {
    BrowserListing& b = app.browser;
    for (const auto& [from, to] : renames) {
        // Gone from its old place on disk while the index still has
        // documents there: the scan that files the rename has not run yet.
        if (pathOccupied(pathJoin(app.vault.vaultPath, from))) continue;
        bool held = false;
        for (const auto& [key, meta] : b.doc_meta)
            if (renamedUnder(key, from, to)) {
                held = true;
                break;
            }
        if (held) noteLocalRename(b, from, to);
    }
}

// ---- Index views ----------------------------------------------------------------------------

void rebuildIndexViews(BrowserListing& b, const VaultIndex& index) {
    b.local_renames.clear();  // this index is the one they are measured against now
    ++b.views_generation;
    b.doc_meta.clear();
    b.folder_meta.clear();
    b.tag_list.clear();
    b.tag_counts.clear();
    b.current_tag.reset();
    std::unordered_map<std::string_view, std::uint64_t> counts;
    b.doc_meta.reserve(index.docs.size());
    b.plain_doc_ids = true;
    for (const auto& [id, doc] : index.docs) {
        b.doc_meta.put(docRelPath(doc), DocMeta{doc.description, doc.tags, doc.filed_at, doc.favorited});
        countTagsOnce(counts, doc.tags);
        const std::optional<std::uint64_t> number = docNumberOf(id);
        if (number && id != plainDocId(*number).view()) b.plain_doc_ids = false;
    }
    for (const auto& [path, folder] : index.folders) {
        b.folder_meta.put(path, FolderMeta{folder.tags, folder.favorited});
        countTagsOnce(counts, folder.tags);
    }
    for (const auto& [tag, count] : counts) b.tag_list.emplace_back(tag);
    std::ranges::sort(b.tag_list, [](const std::string& a, const std::string& c) {
        const int order = compareFolded(a, c);
        return order != 0 ? order < 0 : a < c;  // names equal but for case in a fixed order
    });
    for (const std::string& tag : b.tag_list) b.tag_counts.push_back(counts.at(tag));
    b.saved_searches.clear();
    for (const SavedSearch& saved : index.saved_searches) b.saved_searches.push_back(saved.query);
}

// ---- Rows and orders ------------------------------------------------------------------------

TableRow tableRowFor(const AppState& app, const MirrorEntry& entry) {
    const BrowserListing& b = app.browser;
    TableRow row;
    row.name = entry.name;
    row.path = entry.path;
    row.size = entry.size;
    row.date_ms = entry.filed_at;
    row.is_folder = entry.is_dir;
    row.rel_path = relativeToVault(app.vault.vaultPath, entry.path);
    if (entry.is_dir) {
        if (const FolderMeta* meta = b.folder_meta.find(row.rel_path)) row.tags = meta->tags;
        return row;
    }
    if (const DocMeta* meta = b.doc_meta.find(row.rel_path)) {
        row.description = meta->description;
        row.tags = meta->tags;
        row.favorited = meta->favorited;
        row.in_index = true;
    }
    const auto favorite = std::ranges::find(app.favorite_docs, row.rel_path);
    if (favorite != app.favorite_docs.end())
        row.favorite_index = static_cast<std::uint64_t>(favorite - app.favorite_docs.begin());
    return row;
}

std::string_view relativeToVault(std::string_view vaultDir, std::string_view path) {
    while (vaultDir.size() > 1 && vaultDir.back() == '/') vaultDir.remove_suffix(1);
    if (path.size() <= vaultDir.size() || !path.starts_with(vaultDir)) return {};
    std::string_view rest = path.substr(vaultDir.size());
    // "/vault-old/x" is not inside "/vault": the part must start at a separator.
    if (rest.front() != '/' && vaultDir != "/") return {};
    if (rest.front() == '/') rest.remove_prefix(1);
    return rest;
}

int compareFolded(std::string_view a, std::string_view b) {
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = fold(a[i]);
        const unsigned char y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void sortListing(std::vector<MirrorEntry>& entries) {
    std::ranges::stable_sort(entries, [](const MirrorEntry& a, const MirrorEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return compareFolded(a.name, b.name) < 0;
    });
}

std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    require(month >= 1 && month <= 12 && day >= 1 && day <= 31, "daysFromCivil: date outside the calendar");
    // Bounded far inside the 64-bit range, so no step below can overflow.
    require(year > -(std::int64_t{1} << 40) && year < (std::int64_t{1} << 40), "daysFromCivil: year out of range");
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

AddedBounds addedBounds(AddedFilter filter, std::int64_t now_ms) {
    const std::int64_t days = now_ms >= 0 ? now_ms / kDayMs : -((-now_ms + kDayMs - 1) / kDayMs);
    // The civil date of `days`, the inverse of daysFromCivil.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    const std::int64_t startToday = days * kDayMs;
    const std::int64_t startMonth = daysFromCivil(year, month, 1) * kDayMs;
    AddedBounds bounds;
    switch (filter) {
        case AddedFilter::any: return bounds;
        case AddedFilter::today: bounds.lower = startToday; return bounds;
        case AddedFilter::last_7_days: bounds.lower = startToday - 6 * kDayMs; return bounds;
        case AddedFilter::this_month: bounds.lower = startMonth; return bounds;
        case AddedFilter::last_month:
            bounds.lower = (month == 1 ? daysFromCivil(year - 1, 12, 1) : daysFromCivil(year, month - 1, 1)) * kDayMs;
            bounds.upper = startMonth;
            return bounds;
    }
    fatal("addedBounds: date filter outside the set");
}

}  // namespace ridaz
