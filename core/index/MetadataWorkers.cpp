/*
 * Carries out the metadata changes a user requests, from the request to the status in its slot. A
 * spawn function moves its request into a job started by startMessageJob; the job calls the
 * matching worker, which goes through guarded to a Run function. That function fetches the index
 * and hands editLoop an edit to apply and upload. Favorite, folder, saved-search and tag changes
 * first check the fetched index and end done without an upload when there is nothing to change.
 * The edits search again in the index they are given, because a conflict makes the loop repeat
 * them on a fresh one.
 */
#include "core/index/MetadataWorkers.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "core/index/IndexEditLoop.hpp"
#include "core/index/MetadataEdits.hpp"

namespace ridaz {

namespace {

// Strips spaces and tabs at both ends only; line breaks stay. For " a b" followed by a tab,
// `first` is 1 and `last` is 3, so three characters, "a b", remain. The result borrows from
// `text`.
std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

MetaOutcome outcomeOf(const Status& status) {
    MetaOutcome outcome;
    if (status) {
        outcome.status = JobStatus::done;
    } else {
        outcome.error = errorName(status.error());
    }
    return outcome;
}

// A request that finds nothing to change counts as a success, so its slot ends done and not
// failed.
MetaOutcome unchanged() { return outcomeOf(Status{}); }

// Runs a body, turning a failed allocation into the slot's fixed text.
MetaOutcome guarded(const std::function<MetaOutcome()>& body) {
    // Only std::bad_alloc becomes an outcome here; any other exception passes through to the
    // caller.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        MetaOutcome outcome;
        outcome.error = kOutOfMemoryText;
        return outcome;
    }
}

// Rename (newName present) or delete `tag` in one list; false when the list
// does not hold it and so stays as it was.
bool changeTag(std::vector<std::string>& tags, std::string_view tag, const std::optional<std::string>& newName) {
    // The match is by exact bytes, so changing "bills" leaves "Bills" alone. Returning here also
    // keeps a list without the tag in its present order, since it is never normalised.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
    std::vector<std::string> next;
    next.reserve(tags.size());
    for (std::string& existing : tags) {
        if (existing != tag) next.push_back(std::move(existing));
        else if (newName) next.push_back(*newName);
    }
    // Renaming can produce a repeat: with "bills" and "car", renaming "car" to "bills" gives
    // "bills" twice, and normalising leaves one. It also moves the new name to its sorted place.
    tags = normaliseTags(std::move(next));
    return true;
}

// Counts changed lists, not tags: a document or folder adds at most one.
std::size_t changeTagEverywhere(VaultIndex& index, std::string_view tag, const std::optional<std::string>& newName) {
    std::size_t changed = 0;
    for (auto& entry : index.docs) changed += changeTag(entry.value.tags, tag, newName) ? 1 : 0;
    for (auto& entry : index.folders) changed += changeTag(entry.value.tags, tag, newName) ? 1 : 0;
    return changed;
}

bool holdsTag(const std::vector<std::string>& tags, std::string_view tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// A read-only look ahead of the edit loop, stopping at the first holder, so that a tag nobody
// holds costs no upload.
bool anyListHolds(const VaultIndex& index, std::string_view tag) {
    for (const auto& entry : index.docs)
        if (holdsTag(entry.value.tags, tag)) return true;
    for (const auto& entry : index.folders)
        if (holdsTag(entry.value.tags, tag)) return true;
    return false;
}

Status editLoop(Session& session, FetchedIndex& current, const IndexEdit& edit) {
    return runIndexEditLoop(session, current, wallClockMs(session.clock), edit);
}

}  // namespace

// Returns copies of the keys in index order, so callers can erase and add folder entries while
// they walk the result.
std::vector<std::string> folderKeysUnder(const VaultIndex& index, std::string_view path) {
    std::vector<std::string> keys;
    for (const auto& entry : index.folders) {
        const std::string& key = entry.key;
        // The separator check keeps siblings out: "a" matches "a" and "a/b" but not "ab". An empty
        // path stands for the top level and matches every key.
        if (path.empty() || key == path || (key.starts_with(path) && key.size() > path.size() && key[path.size()] == '/'))
            keys.push_back(key);
    }
    return keys;
}

void moveFolderMeta(VaultIndex& index, std::string_view from, std::string_view to) {
    for (const std::string& key : folderKeysUnder(index, from)) {
        // Copied before the erase, which would destroy the entry the pointer refers to.
        FolderEntry entry = *index.folders.find(key);
        index.folders.erase(key);
        // Keeps the leading "/" of a subfolder. Moving "a" to "c/d" turns "a/b" into "/b" and then
        // "c/d/b", while "a" itself leaves an empty rest and becomes "c/d". Moving from the top
        // level to "x" turns "docs" into "x/docs".
        std::string rest = key.substr(from.size());
        // From the top level every key moves below `to`, so it needs the
        // separator that the old prefix did not carry.
        std::string moved(to);
        if (from.empty() && !to.empty() && !rest.empty()) moved.push_back('/');
        moved.append(rest);
        index.folders.put(std::move(moved), std::move(entry));
    }
}

namespace {

// The query must match byte for byte. The iterator belongs to the vector passed in, so compare it
// with that vector's end and use it before the vector changes.
auto findSavedSearch(std::vector<SavedSearch>& searches, std::string_view query) {
    return std::find_if(searches.begin(), searches.end(), [&](const SavedSearch& s) { return s.query == query; });
}

MetaOutcome favFile(Session& session, FetchedIndex& current, const FavEdit& request) {
    auto [folder, filename] = splitVaultPath(request.path);
    std::optional<std::string> id = findDocByPath(current.index, folder, filename);
    if (!id) return outcomeOf(fail(Error::NotFound));
    const DocEntry* found = current.index.docs.find(*id);
    if (found == nullptr) return outcomeOf(fail(Error::NotFound));
    // The flag already has the wanted value, so no upload is needed.
    if (found->favorited == request.favorited) return unchanged();
    return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
        // Uses the id found above and not the path, so a document renamed or moved by another
        // device in the meantime still gets its flag. If a fresh index no longer holds it, the
        // edit changes nothing and still succeeds.
        if (DocEntry* doc = index.docs.find(*id)) doc->favorited = request.favorited;
        return {};
    }));
}

// Only the flag changes: the folder keeps the tags the server holds. The
// browser's copy of the index may predate tags that an auto-sync pass has
// just applied (an import's, another device's), and writing that copy back
// would drop them without a word.
MetaOutcome favFolder(Session& session, FetchedIndex& current, const FavEdit& request) {
    const FolderEntry* held = current.index.folders.find(request.path);
    // A folder without an entry counts as not a favorite, so clearing its flag is no change.
    if ((held != nullptr && held->favorited) == request.favorited) return unchanged();
    return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
        const FolderEntry* entry = index.folders.find(request.path);
        // Read from the index of this run, so a repeat after a conflict keeps the tags of the
        // fresh index. With no tags and the flag cleared, setFolderMeta removes the entry.
        const std::vector<std::string> tags = entry != nullptr ? entry->tags : std::vector<std::string>{};
        setFolderMeta(index, request.path, tags, request.favorited);
        return {};
    }));
}

MetaOutcome favRun(Session& session, const FavEdit& request) {
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return outcomeOf(fail(fetched.error()));
    FetchedIndex& current = *fetched;
    switch (request.kind) {
    case FavKind::file_favorite:
        return favFile(session, current, request);
    case FavKind::folder_favorite:
        return favFolder(session, current, request);
    case FavKind::move_folder_meta:
        // Folders without tags or flag have no entry, so moving one often leaves nothing to carry
        // over; this avoids an upload for it.
        if (folderKeysUnder(current.index, request.path).empty()) return unchanged();
        return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
            moveFolderMeta(index, request.path, request.newPath);
            return {};
        }));
    case FavKind::forget_folder_meta:
        if (folderKeysUnder(current.index, request.path).empty()) return unchanged();
        return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
            // The keys are collected before the first erase, so the loop does not walk the
            // container it is shrinking.
            for (const std::string& key : folderKeysUnder(index, request.path)) index.folders.erase(key);
            return {};
        }));
    case FavKind::add_saved_search:
        if (findSavedSearch(current.index.saved_searches, request.query) != current.index.saved_searches.end())
            return unchanged();
        return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
            // Checked again inside the edit: a fresh index may already hold the query, added by
            // another device, and a second push would store it twice.
            if (findSavedSearch(index.saved_searches, request.query) == index.saved_searches.end())
                index.saved_searches.push_back(SavedSearch{request.query});
            return {};
        }));
    case FavKind::remove_saved_search:
        if (findSavedSearch(current.index.saved_searches, request.query) == current.index.saved_searches.end())
            return unchanged();
        return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
            auto found = findSavedSearch(index.saved_searches, request.query);
            // A fresh index may have lost the search already; erasing the end iterator would be
            // undefined behaviour.
            if (found != index.saved_searches.end()) index.saved_searches.erase(found);
            return {};
        }));
    }
    // Each case above returns, so this is reached only by a kind outside the enumerators handled
    // here.
    fatal("favWorker: unknown request kind");
}

MetaOutcome tagOpRun(Session& session, const TagOpRequest& request) {
    // Stays empty in the delete mode, which is how changeTag tells a deletion from a rename. The
    // new name is checked before the fetch, so a blank one fails without a request to the server.
    std::optional<std::string> newName;
    if (request.mode == TagOpMode::rename) {
        newName = std::string(trimBlanks(request.renameText));
        // A rename to nothing would leave every holder of the tag with an
        // empty tag; deleting is the other mode.
        if (newName->empty()) return outcomeOf(fail(Error::Empty));
    }
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return outcomeOf(fail(fetched.error()));
    if (!anyListHolds(fetched->index, request.tag)) return unchanged();
    return outcomeOf(editLoop(session, *fetched, [&](VaultIndex& index) -> Status {
        changeTagEverywhere(index, request.tag, newName);
        return {};
    }));
}

MetaOutcome editMetaRun(Session& session, const EditMetaRequest& request) {
    const std::vector<std::string> tags = parseTagList(request.tags);
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return outcomeOf(fail(fetched.error()));
    FetchedIndex& current = *fetched;
    // A selection takes precedence over the folder and single-document cases below. It gets the
    // same tags throughout, while each document keeps its own description; the one in the request
    // is not used.
    if (!request.selected.empty()) {
        // These views point into request.selected, which outlives the edit loop.
        std::vector<std::pair<std::string_view, std::string_view>> places;
        places.reserve(request.selected.size());
        for (const std::string& path : request.selected) places.push_back(splitVaultPath(path));
        return outcomeOf(editLoop(session, current, [&](VaultIndex& index) -> Status {
            for (const auto& [folder, filename] : places) {
                std::optional<std::string> id = findDocByPath(index, folder, filename);
                // A selected file missing from the index is skipped, so it does not stop the
                // others. The single-document edit at the end fails with NotFound instead.
                if (!id) continue;
                const std::string description = index.docs.find(*id)->description;
                setDocMeta(index, *id, description, tags);
            }
            return {};
        }));
    }
    if (request.isFolder) {
        const FolderEntry* entry = current.index.folders.find(request.folderPath);
        return outcomeOf(pushIndexEdit(session, current, request.folderPath, tags, entry && entry->favorited));
    }
    return outcomeOf(pushDocMetaEdit(session, current, request.folder, request.filename, request.description, tags));
}

// The job holds `state` and `slot` by reference and reads the session when it runs, so all three
// must stay in place until the job has ended. Only `body` and `refresh` are its own copies.
Status startMessageJob(VaultState& state, MessageSlot& slot, std::function<MetaOutcome(Session&)> body) {
    require(state.session.has_value(), "metadata worker started without a session");
    slot.message.clear();
    return jobStart(slot.job, [&state, &slot, body = std::move(body), refresh = state.refresh] {
        MetaOutcome outcome = body(*state.session);
        if (outcome.status != JobStatus::done) return jobFail(slot.job, outcome.error, refresh);
        slot.message.clear();
        jobFinish(slot.job, JobStatus::done, refresh);
    });
}

}  // namespace

std::vector<std::string> parseTagList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // With "b, ,a" the passes start at 0, 2 and 4 and yield "b", a blank that is dropped, and "a";
    // the last sets `start` to 6, past the size of 5, and ends the loop. Normalising then gives
    // "a", "b". The comparison includes the size itself, where substr still returns a valid empty
    // piece, as after a trailing comma.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trimBlanks(text.substr(start, comma - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        start = comma + 1;
    }
    return normaliseTags(std::move(pieces));
}

// Takes the text before the first NUL: a buffer holding "tax", a NUL and leftovers gives "tax".
// Without a NUL, find returns npos and the whole buffer is taken.
std::string fieldText(std::string_view buffer) { return std::string(buffer.substr(0, buffer.find('\0'))); }

MetaOutcome tagOpWorker(Session& session, const TagOpRequest& request) {
    // Stands outside guarded, because a request from elsewhere is a mistake in the calling code
    // and not an outcome to show in the slot.
    require(request.fromTagModal, "tagOpWorker: the request does not come from the tag modal");
    return guarded([&] { return tagOpRun(session, request); });
}

MetaOutcome editMetaWorker(Session& session, const EditMetaRequest& request) {
    require(request.fromMetaEditor, "editMetaWorker: the request does not come from the metadata editor");
    return guarded([&] { return editMetaRun(session, request); });
}

MetaOutcome favWorker(Session& session, const FavEdit& request) {
    require(request.present, "favWorker: no favorite request");
    return guarded([&] { return favRun(session, request); });
}

Status spawnTagOpWorker(VaultState& state, TagOpRequest request) {
    // Checked here too, so a wrong request is caught in the caller before a job is started. The
    // request is then moved into the job, which does not depend on the caller's copy.
    require(request.fromTagModal, "tagOpWorker: the request does not come from the tag modal");
    return startMessageJob(state, state.tagOp,
                           [request = std::move(request)](Session& session) { return tagOpWorker(session, request); });
}

Status spawnEditMetaWorker(VaultState& state, EditMetaRequest request) {
    require(request.fromMetaEditor, "editMetaWorker: the request does not come from the metadata editor");
    return startMessageJob(state, state.meta, [request = std::move(request)](Session& session) {
        return editMetaWorker(session, request);
    });
}

Status spawnFavWorker(VaultState& state, FavEdit request) {
    require(request.present, "favWorker: no favorite request");
    // Favorites, tag operations and metadata edits each report in a slot of their own, so one
    // kind's result does not overwrite another's.
    return startMessageJob(state, state.favorite,
                           [request = std::move(request)](Session& session) { return favWorker(session, request); });
}

}  // namespace ridaz
