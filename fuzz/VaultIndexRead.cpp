// Feeds arbitrary bytes to the index plaintext cutter and the index JSON
// reader, and to the sync-head reply reader. Whatever index is accepted must
// write out and read back to the same index, and write the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/index/IndexTransfer.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/index/VaultIndex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ridaz::parseSyncHeadReply(text);

    auto parts = ridaz::splitIndexPlaintext(bytes);
    if (!parts) return 0;
    if (parts->json.data() < text.data() || parts->search.size() > size) std::abort();
    auto index = ridaz::parseVaultIndex(parts->json);
    if (!index) return 0;
    std::string written = ridaz::serializeVaultIndex(*index);
    auto again = ridaz::parseVaultIndex(written);
    if (!again || !(*again == *index) || ridaz::serializeVaultIndex(*again) != written) std::abort();
    return 0;
}
