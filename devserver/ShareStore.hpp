// The development server's shares: the sealed manifests owners upload, the
// grants they address to other accounts, and the look-up of an account's
// published share key by username. The server never sees a share key or a
// manifest's plaintext: it keeps hex texts as sent.
//
// Like DevStore, it is called under the server's one lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "devserver/DevStore.hpp"

namespace ridaz::devserver {

// An account's published share key as the look-up answers it.
struct PublishedShareKey {
    std::string account_id;
    std::string body;  // the JSON the account published: share_pk, identity_pk, share_key_sig
};

// One share as its owner uploaded it.
struct StoredShare {
    std::string share_id;  // 32 lowercase hex digits
    std::string owner_account_id;
    std::string manifest;      // hex of the sealed share data
    std::string manifest_sig;  // 128 hex digits
    std::optional<std::int64_t> expires_at;
    std::vector<std::string> blob_hashes;
};

// One grant: the share key sealed to one recipient.
struct StoredGrant {
    std::string recipient_id;
    std::string sealed_shk;  // 160 hex digits
};

// A grant addressed to an account, with what the list of incoming shares shows.
struct IncomingGrant {
    std::string share_id;
    std::string owner_username;
    std::string owner_account_id;
    std::string sealed_shk;
    std::optional<std::int64_t> expires_at;
    std::string state;
};

// Creates the tables of this file; called once when the store opens.
Status createShareTables(DevStore& store);

// The share key of the account with this username (hex of its bytes): a
// registered account by its name, a test-mode account by the name it was
// made with. None for an unknown name or an account that published no key.
Result<std::optional<PublishedShareKey>> findShareKeyByUsername(DevStore& store, std::string_view usernameHex);

Result<bool> accountExists(DevStore& store, std::string_view accountId);
Result<bool> accountHasBlob(DevStore& store, std::string_view accountId, std::string_view hash);

// The owner of a share; none when there is no such share.
Result<std::optional<std::string>> shareOwner(DevStore& store, std::string_view shareId);

// Files a new share (its id must be free).
Status saveShare(DevStore& store, const StoredShare& share);

// Files the grants of a share at once; a recipient granted again gets the new
// sealed key.
Status saveGrants(DevStore& store, std::string_view shareId, const std::vector<StoredGrant>& grants);

// The grants addressed to an account, oldest first.
Result<std::vector<IncomingGrant>> incomingGrants(DevStore& store, std::string_view recipientId);

}  // namespace ridaz::devserver
