#include "core/index/IndexEditLoop.hpp"

#include "core/search/SearchIndex.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {

namespace {

Status makeEdit(FetchedIndex& current, std::int64_t editedAt, const IndexEdit& edit) {
    RIDAZ_TRY(edit(current.index));
    current.index.updated_at = editedAt;
    return {};
}

}  // namespace

Status runIndexEditLoop(Session& session, FetchedIndex& current, std::int64_t editedAt, const IndexEdit& edit) {
    RIDAZ_TRY(makeEdit(current, editedAt, edit));
    for (int upload = 1;; ++upload) {
        std::vector<std::uint8_t> search = RIDAZ_TRY(buildSearchIndex(current.index));
        std::vector<std::uint8_t> sealed = RIDAZ_TRY(sealIndex(session.random, current.index, search, session.vaultKey));
        std::string hash = sha256Hex(sealed);
        std::optional<std::string_view> ifMatch;
        if (current.hash) ifMatch = *current.hash;
        HttpResponse response = RIDAZ_TRY(putIndex(session.client, sealed, hash, ifMatch));
        if (response.status == 204) {
            current.hash = std::move(hash);
            current.search = std::move(search);
            return {};
        }
        if (response.status != 409) return fail(Error::IndexPutFailed);
        current = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
        if (upload == kMaxIndexUploads) return fail(Error::IndexPushConflict);
        // A fresh index that the edit leaves as it is holds the edit already:
        // an upload whose reply was lost landed before the 409, or another
        // device made the same change. The server has what this edit wants;
        // uploading it again would change only the time stamp and make
        // every device fetch the index anew.
        const VaultIndex fresh = current.index;
        RIDAZ_TRY(edit(current.index));
        if (current.index == fresh) return {};
        current.index.updated_at = editedAt;
    }
}

}  // namespace ridaz
