// The browser's listing: the entries of one source (a folder of the vault
// copy, a tag, a search, all documents), the crumbs of the current folder,
// the listing error, and the lookups derived from the adopted index.
//
// Everything here runs on the GUI thread. The views read the listing every
// frame and never build it: the frame's action tail, the index adoption, the
// automatic refresh and the operations that change the vault folder call the
// builders below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/TableRow.hpp"
#include "core/foundation/OrderedMap.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

struct AppState;
struct SearchIndex;
struct VaultIndex;

// What the browser shows.
enum class BrowserSource : std::uint8_t { folder = 0, tag = 1, search = 2, all_files = 3 };

// One entry of the listing.
struct MirrorEntry {
    std::string name;          // the last path component
    std::string path;          // absolute, inside the vault folder
    std::uint64_t size = 0;    // as the file system reports it now; 0 for folders and unreadable files
    std::int64_t filed_at = 0; // the document's filing time in ms since 1970; 0 when not in the index
    bool is_dir = false;
    friend bool operator==(const MirrorEntry&, const MirrorEntry&) = default;
};

// One step of the current folder's crumbs: the folder's path cut at `end`.
struct PathCrumb {
    std::string name;
    std::uint64_t end = 0;
    friend bool operator==(const PathCrumb&, const PathCrumb&) = default;
};

// What the browser keeps of one document, keyed by its vault-relative path.
struct DocMeta {
    std::string description;
    std::vector<std::string> tags;
    std::int64_t filed_at = 0;
    bool favorited = false;
};

// What the browser keeps of one folder of the index, keyed by its path.
struct FolderMeta {
    std::vector<std::string> tags;
    bool favorited = false;
};

// The All files view's date filter.
enum class AddedFilter : std::uint8_t { any = 0, today = 1, last_7_days = 2, this_month = 3, last_month = 4 };

// What rows taken from the listing borrow from: the entries and the index
// views. Rows built under one stamp stay valid while the stamp stays.
struct ListingStamp {
    std::uint64_t generation = 0;
    std::uint64_t views_generation = 0;
    const MirrorEntry* entries = nullptr;
    std::size_t count = 0;
    friend bool operator==(const ListingStamp&, const ListingStamp&) = default;
};

// The All files date bounds: inclusive lower, exclusive upper (none when
// unbounded), in ms since 1970.
struct AddedBounds {
    std::int64_t lower = 0;
    std::optional<std::int64_t> upper;
    friend bool operator==(const AddedBounds&, const AddedBounds&) = default;
};

// The sizes of the listed files, read again on a worker thread. A listing
// drawn from the index (a tag, a search, All files) changes on disk only in
// the sizes of its files, and examining ten thousand of them takes a tenth
// of a second: the automatic refresh hands their paths to the sweep and
// compares the sizes when it ends, so the GUI thread never waits on the
// file system for it. The worker reads `paths` and writes `sizes`; the GUI
// thread touches neither while the job runs.
struct SizeSweep {
    std::vector<std::string> paths;          // absolute, in listing order; empty for folders
    std::optional<ListingStamp> paths_for;   // the listing `paths` were taken from
    std::vector<std::uint64_t> sizes;        // what the worker found, parallel to `paths`
    bool again = false;                      // asked for while one ran: another follows it
    std::uint64_t started = 0;               // sweeps started so far
    WorkerJob job;                           // last: joined before the fields its worker uses go
};

// The listing and the index views. AppState holds one; none of it is saved.
struct BrowserListing {
    // The listing, rebuilt by the builders. A rebuild clears the lists and
    // keeps their memory.
    std::vector<MirrorEntry> listing;
    std::vector<PathCrumb> crumbs;              // empty unless the source is folder
    std::optional<std::string> listing_error;   // shown in place of the table
    BrowserSource source = BrowserSource::folder;
    std::optional<std::uint64_t> current_tag;   // into tag_list
    std::string active_query;                   // the search source's query
    bool filter_missing_tags = false;
    bool filter_missing_description = false;
    bool filter_unfiled = false;
    AddedFilter filter_added = AddedFilter::any;
    WallClock clock = systemWallClock();        // the All files dates; tests set it
    std::uint8_t settle_frames = 0;             // frames the tables still lay out without input
    std::uint64_t generation = 0;               // grows with every rebuild that changed the listing;
                                                // the tables key their cached order and heights on it
    std::uint64_t views_generation = 0;         // grows with every rebuild of the index views
    AddedBounds listed_bounds;                  // the date bounds All files was last listed with

    // The index views, rebuilt when a loaded index is adopted.
    OrderedMap<DocMeta> doc_meta;       // vault-relative document path -> what the browser shows
    OrderedMap<FolderMeta> folder_meta; // vault-relative folder path -> tags and favourite flag
    std::vector<std::string> tag_list;  // distinct tags, case-insensitive order
    std::vector<std::uint64_t> tag_counts;  // documents plus folders per tag, parallel to tag_list
    std::vector<std::string> saved_searches;
    // Every document id that has a number is written as the 16 lower-case
    // digits the number prints as, so a search hit names one id and is found
    // without walking the whole index.
    bool plain_doc_ids = true;
    // The search index the index job loaded from the bytes the sealed index
    // carries; queried by every search, never rebuilt here.
    std::shared_ptr<SearchIndex> search_index;
    std::optional<std::string> search_index_error;  // why the carried bytes did not load
    // Files and folders renamed here since the index was adopted, as old
    // and new vault-relative paths in the order they were made. The index
    // learns of a rename only from the next scan; until then the search,
    // which lists the index's documents, shows them under their new names.
    std::vector<std::pair<std::string, std::string>> local_renames;

    SizeSweep sweep;  // last: its worker is joined before the rest goes
};

ListingStamp listingStamp(const BrowserListing& browser);

// ---- Builders -----------------------------------------------------------------------------

// Rebuilds the listing of the current source.
void refreshListing(AppState& app);

// The automatic refresh: rebuilds like refreshListing, but when the new
// listing equals the old one, keeps the old one as it was (no settle frames,
// no new rebuild count), so an unchanged vault costs the views nothing.
// Whether the listing changed.
bool refreshListingIfChanged(AppState& app);

// The automatic refresh (every few seconds, and after a sync), with as
// little as can be on the GUI thread: a folder is read again here, as
// refreshListingIfChanged does; a listing drawn from the index keeps its
// entries while a sweep reads its files' sizes on a worker that calls
// `wake` when it ends (collectSizeSweep takes them), unless the All files
// date filter now covers other days, which lists again here. Whether the
// listing changed now.
bool refreshListingAutomatic(AppState& app, const Refresh& wake);

// Takes the end of a sweep: while the listing is still the one it read,
// the sizes that differ replace the listed ones, as a new generation of
// the listing (a first click of a double click is forgotten). A sweep
// asked for while it ran starts then. Whether the listing changed.
bool collectSizeSweep(AppState& app, const Refresh& wake);

// Makes `path` (absolute, inside the vault folder) the current folder and
// lists it, folders first.
void listFolder(AppState& app, std::string_view path);

// Makes tag `index` of tag_list current and lists its documents and
// folders; an index beyond the list changes nothing.
void listTagDocs(AppState& app, std::uint64_t index);

// Runs `active_query` against the loaded search index; the best 200 hits in
// score order, a document whose tag equals the query first.
void runSearch(AppState& app);

// Every document of the index that passes the All files filters, newest
// filed first.
void listAllFiles(AppState& app);

// Appends the entry of a vault-relative path; a hidden name (while hidden
// files are off) or a failed allocation appends nothing.
void appendRelEntry(const AppState& app, std::vector<MirrorEntry>& list, std::string_view relPath, bool isFolder);

// Records a rename of a file or folder in the vault folder (vault-relative
// paths) and moves the document views of the item, and of everything below
// a folder, to the new path.
void noteLocalRename(BrowserListing& browser, std::string_view from, std::string_view to);

// ---- Index views ----------------------------------------------------------------------------

// Rebuilds the index views from an adopted index: documents and folders
// with their tags and counts, the sorted tag list, the saved searches. The
// search index travels separately (it was loaded off this thread).
void rebuildIndexViews(BrowserListing& browser, const VaultIndex& index);

// ---- Rows and orders ------------------------------------------------------------------------

// The table row of a listing entry, borrowing from the listing and the views.
TableRow tableRowFor(const AppState& app, const MirrorEntry& entry);

// The part of `path` below the vault folder without the separating "/";
// empty when `path` is not longer than the vault folder.
std::string_view relativeToVault(std::string_view vaultDir, std::string_view path);

// Byte-wise comparison with A to Z folded to lower case; a prefix sorts
// first. Negative, zero or positive.
int compareFolded(std::string_view a, std::string_view b);

// Folders before files, then compareFolded on the names; stable.
void sortListing(std::vector<MirrorEntry>& entries);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

// The All files date bounds in ms since 1970 for a clock reading `now_ms`:
// inclusive lower, exclusive upper (none when unbounded).
AddedBounds addedBounds(AddedFilter filter, std::int64_t now_ms);

}  // namespace ridaz
