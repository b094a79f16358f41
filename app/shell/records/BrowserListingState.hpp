// The browser's listing record: the entries of one source, the crumbs, the
// listing error and the views derived from the adopted index. The builders
// are app/browser/BrowserListing.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/OrderedMap.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/foundation/WorkerJob.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz {

struct SearchIndex;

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
//
// The kernel tells of every change in the folders the files lie in and in
// the folders above them (`watch`): once a sweep has examined every file, the
// next examine only the files of folders something changed in, the links
// (whose targets may lie anywhere) and the files of folders that could not
// be watched. A folder that comes or goes, or a lost report, has every file
// examined again under new watches.
struct SizeSweep {
    std::vector<std::string> paths;          // absolute, in listing order; empty for folders
    std::vector<std::uint32_t> order;        // positions in `paths`, folder by folder
    std::optional<ListingStamp> paths_for;   // the listing `paths` were taken from
    std::vector<std::uint64_t> sizes;        // what the worker found, parallel to `paths`
    bool again = false;                      // asked for while one ran: another follows it
    std::uint64_t started = 0;               // sweeps started so far
    std::uint64_t examined = 0;              // files the last sweep examined
    UniqueFd watch;                          // the kernel's reports; none when it gave none
    std::vector<std::string> folders;        // watched or not: those of the files and those above
    std::vector<std::int32_t> watches;       // parallel to `folders`; -1 where none was made
    std::vector<std::uint32_t> folder_of;    // parallel to `order`: its file's folder in `folders`
    std::vector<std::uint8_t> changed;       // parallel to `folders`: something changed there since
    std::vector<std::uint8_t> links;         // parallel to `order`: the last examination found a link,
                                             // or a file of more than one name
    bool whole = true;                       // the next sweep examines every file, under new watches
    bool every_file = true;                  // the sweep under way examines every file
    std::uint32_t since_every_file = 0;      // sweeps since one examined every file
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

}  // namespace ridaz
