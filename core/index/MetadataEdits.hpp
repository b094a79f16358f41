// Metadata edits of the vault index: tags, descriptions and folder entries,
// each uploaded with the index edit loop, and the hand-off of metadata the
// user entered for files the index did not hold yet.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foundation/Error.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

struct Session;

// A metadata edit waiting for its file: the application queues it when the
// user describes a file before it reached the index, and a flush applies it
// once the file is there.
struct PendingMeta {
    std::string rel;                // vault-relative, "/"-separated
    std::string description;        // unused for a folder
    std::vector<std::string> tags;
    bool is_dir = false;
    bool done = false;              // set by the flush once the edit was uploaded
    friend bool operator==(const PendingMeta&, const PendingMeta&) = default;
};

// The tags sorted without regard to ASCII case (stable, so case variants keep
// their input order) and without repeats. Nothing is trimmed; "" is a tag.
std::vector<std::string> normaliseTags(std::vector<std::string> tags);

// Splits a vault-relative path at its last "/" into folder and filename; a
// path without "/" lies at the top level (folder "").
std::pair<std::string_view, std::string_view> splitVaultPath(std::string_view rel);

// Gives the folder its normalised tags and favorite flag. A folder keeps an
// entry only while it has a tag or is a favorite: no tags and no flag remove
// it, keeping the order of the others.
void setFolderMeta(VaultIndex& index, std::string_view path, const std::vector<std::string>& tags, bool favorited);

// Replaces the description and tags (in the order given) of one document; an
// unknown id changes nothing.
void setDocMeta(VaultIndex& index, std::string_view id, std::string_view description,
                const std::vector<std::string>& tags);

// setFolderMeta on `current`, uploaded with the edit loop (and repeated on the
// fresh index after a conflict).
Status pushIndexEdit(Session& session, FetchedIndex& current, std::string_view path,
                     const std::vector<std::string>& tags, bool favorited);

// Sets the description and tags of the document at folder/filename, uploaded
// with the edit loop. NotFound, before any upload, when no document is there
// (also on the fresh index after a conflict).
Status pushDocMetaEdit(Session& session, FetchedIndex& current, std::string_view folder, std::string_view filename,
                       std::string_view description, const std::vector<std::string>& tags);

// Applies every queued edit that is not done and whose document is in the
// index (a folder's always is) with one run of the edit loop, and marks them
// done once uploaded: thousands of imported files' tags cost one upload, not
// one each. An entry whose file is not filed yet stays pending. Never fails:
// a failed fetch or upload leaves every entry pending; with nothing to apply
// nothing is uploaded.
void flushPendingMeta(std::vector<PendingMeta>& queue, Session& session);

}  // namespace ridaz
