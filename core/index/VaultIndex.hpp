// The decrypted vault index: every document of the vault, folder metadata,
// saved searches, recovery-key records and the seeds of the sharing keys.
//
// It travels as compact JSON inside the sealed index. Reading is strict:
// unknown keys are skipped, a key given twice is DuplicateField, a missing
// required key MissingField, a wrong type or a null (except `previous_id`)
// UnexpectedToken. Writing puts every key, in a fixed order, with no
// whitespace, so the same index always gives the same bytes.
//
// The index owns copies of all its strings; nothing in it borrows from the
// caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "core/foundation/OrderedMap.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// One document of the vault: where it lives, where its sealed bytes are, and
// what the user and the search know about it.
struct DocEntry {
    std::string filename;                      // name within its folder
    std::string folder;                        // "/"-separated path from the vault folder; "" at the top
    std::string blob_hash;                     // 64 hex digits: SHA-256 of the sealed blob, its server name
    std::string wrapped_key;                   // 144 hex digits: nonce, sealed file key, tag
    std::optional<std::string> previous_id;    // blob_hash of the version this one replaced
    std::uint64_t size_bytes = 0;              // size of the plain file
    std::int64_t filed_at = 0;                 // ms since 1970-01-01 UTC when this version was filed
    std::string plaintext_sha256;              // 64 hex digits: SHA-256 of the plain file
    std::string description;                   // free text, "" when none
    std::vector<std::string> tags;             // the document's tags
    std::vector<std::string> content_tokens;   // words of the content the search indexes
    bool favorited = false;
    friend bool operator==(const DocEntry&, const DocEntry&) = default;
};

// A document's path below the vault folder: its folder, "/" and its
// filename, or the filename alone at the top.
std::string docRelPath(const DocEntry& doc);

// The tags and favorite flag of one folder path.
struct FolderEntry {
    std::vector<std::string> tags;
    bool favorited = false;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// One saved search query, shown in the sidebar.
struct SavedSearch {
    std::string query;
    friend bool operator==(const SavedSearch&, const SavedSearch&) = default;
};

// One recovery key of the account, kept so the user can see it again.
struct RecoveryKeyEntry {
    std::string phrase;       // the 12 words
    std::string recovery_id;  // hex id of the key on the server
    std::int64_t created_at = 0;
    friend bool operator==(const RecoveryKeyEntry&, const RecoveryKeyEntry&) = default;
};

// The whole vault as one record.
struct VaultIndex {
    std::uint32_t version = 1;                  // format version
    std::string vault_id;                       // 32 hex digits for a new index
    std::int64_t updated_at = 0;                // ms since 1970-01-01 UTC of the last edit
    OrderedMap<DocEntry> docs;                  // document id -> document, in insertion order
    OrderedMap<FolderEntry> folders;            // folder path -> folder metadata, in insertion order
    std::vector<SavedSearch> saved_searches;    // in display order
    std::vector<RecoveryKeyEntry> recovery_keys;
    // The sharing seeds, wiped when the index goes.
    SecretString share_secret_key;              // "" or 64 hex digits: X25519 secret of the share key
    SecretString identity_seed;                 // "" or 64 hex digits: Ed25519 identity seed
    friend bool operator==(const VaultIndex&, const VaultIndex&) = default;
};

// An empty index of version 1 with a fresh random vault id, for an account
// whose server holds no index yet.
Result<VaultIndex> newVaultIndex(const RandomSource& random);

// Reads the index JSON by the rules above.
Result<VaultIndex> parseVaultIndex(std::string_view json);

// Writes the index JSON: compact, every key, fixed order.
std::string serializeVaultIndex(const VaultIndex& index);

// A copy of the document stored under `id`, or none.
std::optional<DocEntry> findDocById(const OrderedMap<DocEntry>& docs, std::string_view id);

// The id of the first document, in index order, at this folder and filename
// as the vault folder lays them out, or none. Folders are compared byte for
// byte but for runs of "/" and a trailing "/" ("Letters/" and "a//b", as
// other clients may write them, are the places "Letters" and "a/b"): two
// documents that one file would stand for must never both be filed.
std::optional<std::string> findDocByPath(const VaultIndex& index, std::string_view folder,
                                         std::string_view filename);

// Gives document `id` a new place. When another document already holds that
// place, `replace` removes it, otherwise DestinationOccupied and nothing
// changes. An id that is not in the index is not an error: nothing is moved.
Status moveDoc(VaultIndex& index, std::string_view id, std::string_view newFolder,
               std::string_view newFilename, bool replace);

}  // namespace ridaz
