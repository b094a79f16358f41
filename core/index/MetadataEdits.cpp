/*
 * Changes tags, descriptions and folder entries in a vault index and uploads the result. The set
 * functions only alter an index in memory; the push functions and the flush wrap them in an edit
 * for runIndexEditLoop, which may run that edit again on a fresh index after a conflict. For that
 * reason the edits look documents up in the index they are handed instead of relying on ids from
 * an earlier one. An edit that returns an error ends the loop without an upload.
 */
#include "core/index/MetadataEdits.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/index/IndexEditLoop.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares as unsigned bytes, so bytes above 0x7F sort after ASCII whether or not char is signed.
// Those bytes are not folded: accented letters differing in case stay different.
bool foldedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(foldAscii(x)) < static_cast<unsigned char>(foldAscii(y));
    });
}

bool foldedEqual(const std::string& a, const std::string& b) { return !foldedLess(a, b) && !foldedLess(b, a); }

}  // namespace

std::vector<std::string> normaliseTags(std::vector<std::string> tags) {
    std::stable_sort(tags.begin(), tags.end(), foldedLess);
    // Byte-equal tags are equal when folded too, so every repeat sits in the
    // run of its case variants; looking back over that run catches a repeat
    // with another variant between them ("bills", "Bills", "bills").
    std::vector<std::string> kept;
    kept.reserve(tags.size());
    // Index in `kept` where the current run of case variants begins. "b", "A", "a", "b" sort to
    // "A", "a", "b", "b": the run starts at 0 for both variants of a, moves to 2 at the first "b",
    // and the second "b" is found there and dropped, leaving "A", "a", "b".
    std::size_t runStart = 0;
    for (std::string& tag : tags) {
        if (!kept.empty() && !foldedEqual(kept.back(), tag)) runStart = kept.size();
        if (std::find(kept.begin() + static_cast<std::ptrdiff_t>(runStart), kept.end(), tag) != kept.end()) continue;
        kept.push_back(std::move(tag));
    }
    return kept;
}

std::pair<std::string_view, std::string_view> splitVaultPath(std::string_view rel) {
    // "a/b/c.pdf" gives "a/b" and "c.pdf". Both views borrow from `rel`, so they are valid only as
    // long as its text is.
    const std::size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), rel};
    return {rel.substr(0, slash), rel.substr(slash + 1)};
}

void setFolderMeta(VaultIndex& index, std::string_view path, const std::vector<std::string>& tags, bool favorited) {
    std::vector<std::string> normalised = normaliseTags(tags);
    if (normalised.empty() && !favorited) {
        index.folders.erase(path);
        return;
    }
    FolderEntry entry;
    entry.tags = std::move(normalised);
    entry.favorited = favorited;
    index.folders.put(std::string(path), std::move(entry));
}

void setDocMeta(VaultIndex& index, std::string_view id, std::string_view description,
                const std::vector<std::string>& tags) {
    DocEntry* doc = index.docs.find(id);
    if (!doc) return;
    // The tags are stored as given, unlike in setFolderMeta; a caller that wants them sorted and
    // without repeats passes them through normaliseTags first.
    doc->description = std::string(description);
    doc->tags = tags;
}

Status pushIndexEdit(Session& session, FetchedIndex& current, std::string_view path,
                     const std::vector<std::string>& tags, bool favorited) {
    return runIndexEditLoop(session, current, wallClockMs(session.clock), [&](VaultIndex& index) -> Status {
        setFolderMeta(index, path, tags, favorited);
        return {};
    });
}

Status pushDocMetaEdit(Session& session, FetchedIndex& current, std::string_view folder, std::string_view filename,
                       std::string_view description, const std::vector<std::string>& tags) {
    return runIndexEditLoop(session, current, wallClockMs(session.clock), [&](VaultIndex& index) -> Status {
        std::optional<std::string> id = findDocByPath(index, folder, filename);
        if (!id) return fail(Error::NotFound);
        setDocMeta(index, *id, description, tags);
        return {};
    });
}

namespace {

// The documents of an index by place, the first in index order where two
// share one, as findDocByPath finds them; a flush looks up every entry.
std::unordered_map<std::string, std::string> docsByPlace(const VaultIndex& index) {
    std::unordered_map<std::string, std::string> places;
    places.reserve(index.docs.size());
    for (const auto& entry : index.docs) {
        std::string place = entry.value.folder;
        // The NUL keeps the two parts apart: without it, file "bc" in folder "a" and file "c" in
        // folder "ab" would share the key "abc".
        place.push_back('\0');
        place.append(entry.value.filename);
        // try_emplace leaves an existing key alone, which is what makes the first document win.
        places.try_emplace(std::move(place), entry.key);
    }
    return places;
}

}  // namespace

void flushPendingMeta(std::vector<PendingMeta>& queue, Session& session) {
    if (queue.empty()) return;
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return;
    // Which entries the last run of the edit applied; a repeat after a
    // conflict decides again on the fresh index.
    std::vector<bool> applied(queue.size(), false);
    bool anyApplied = false;
    Status pushed = runIndexEditLoop(session, *fetched, wallClockMs(session.clock), [&](VaultIndex& index) -> Status {
        // Built anew on each run, since the ids must come from the index being edited.
        const std::unordered_map<std::string, std::string> places = docsByPlace(index);
        anyApplied = false;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const PendingMeta& entry = queue[i];
            applied[i] = false;
            if (entry.done) continue;
            if (entry.is_dir) {
                // A queued folder edit carries tags only, so the favorite flag is taken from this
                // index; passing false would clear it.
                const FolderEntry* folder = index.folders.find(entry.rel);
                setFolderMeta(index, entry.rel, entry.tags, folder && folder->favorited);
            } else {
                auto [folder, filename] = splitVaultPath(entry.rel);
                // Must be put together exactly as docsByPlace builds its keys.
                std::string place(folder);
                place.push_back('\0');
                place.append(filename);
                auto found = places.find(place);
                if (found == places.end()) continue;  // not filed yet: stays pending
                setDocMeta(index, found->second, entry.description, entry.tags);
            }
            applied[i] = true;
            anyApplied = true;
        }
        // Nothing to apply: end the loop without an upload.
        if (!anyApplied) return fail(Error::NotFound);
        return {};
    });
    if (!pushed) return;
    // Marked only after the upload went through, so an edit that did not reach the server is tried
    // again by the next flush.
    for (std::size_t i = 0; i < queue.size(); ++i)
        if (applied[i]) queue[i].done = true;
}

}  // namespace ridaz
