#include "core/index/MetadataEdits.hpp"

#include <algorithm>

#include "core/index/IndexEditLoop.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
    std::size_t runStart = 0;
    for (std::string& tag : tags) {
        if (!kept.empty() && !foldedEqual(kept.back(), tag)) runStart = kept.size();
        if (std::find(kept.begin() + static_cast<std::ptrdiff_t>(runStart), kept.end(), tag) != kept.end()) continue;
        kept.push_back(std::move(tag));
    }
    return kept;
}

std::pair<std::string_view, std::string_view> splitVaultPath(std::string_view rel) {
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

void flushPendingMeta(std::vector<PendingMeta>& queue, Session& session) {
    if (queue.empty()) return;
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return;
    FetchedIndex& current = *fetched;
    for (PendingMeta& entry : queue) {
        if (entry.done) continue;
        Status pushed;
        if (entry.is_dir) {
            const FolderEntry* folder = current.index.folders.find(entry.rel);
            pushed = pushIndexEdit(session, current, entry.rel, entry.tags, folder && folder->favorited);
        } else {
            auto [folder, filename] = splitVaultPath(entry.rel);
            pushed = pushDocMetaEdit(session, current, folder, filename, entry.description, entry.tags);
        }
        if (pushed) entry.done = true;
    }
}

}  // namespace ridaz
