/*
 * Joins strings through one running byte count that every append advances, and looks up one
 * folder's tags.
 */
#include "app/modals/TagFields.hpp"

#include <algorithm>
#include <new>

namespace ridaz {

namespace {

void appendCut(CommaBuffer& out, std::size_t& used, std::string_view s) {
    constexpr std::size_t kLimit = 511;
    // The count never passes 511, so this subtraction cannot wrap; a full buffer copies nothing.
    std::size_t n = std::min(s.size(), kLimit - used);
    std::copy_n(s.data(), n, out.data() + used);
    used += n;
}

}  // namespace

void joinComma(CommaBuffer& out, std::span<const std::string> strings) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // The separator goes in whole or not at all: 509 + 2 just fits.
        if (i > 0 && used <= 509) appendCut(out, used, ", ");
        appendCut(out, used, strings[i]);
    }
}

std::vector<std::string> folderTagsCopy(const VaultIndex& index, std::string_view folder) {
    try {
        const FolderEntry* entry = index.folders.find(folder);
        if (!entry) return {};
        return entry->tags;
    } catch (const std::bad_alloc&) {
        // Out of memory looks like no tags to the caller.
        return {};
    }
}

}  // namespace ridaz
