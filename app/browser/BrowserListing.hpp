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
#include <utility>
#include <vector>

#include "app/browser/TableRow.hpp"
#include "app/shell/records/BrowserListingState.hpp"
#include "core/foundation/OrderedMap.hpp"
#include "core/foundation/WallClock.hpp"

namespace ridaz {

struct AppState;
struct SearchIndex;
struct VaultIndex;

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

// After the index views were rebuilt from a newly adopted index: the
// renames made here before it that it does not know yet (its documents are
// still at an old place that is gone from disk) are made again, in order,
// so that an index loaded for another reason than the scan does not put
// moved files back where they were.
void carryLocalRenames(AppState& app, std::span<const std::pair<std::string, std::string>> renames);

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
