// Feeds arbitrary bytes to the "VIND" loader. Whatever it accepts must write
// back to the very same bytes and answer a query.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/search/SearchIndex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto loaded = ridaz::SearchIndex::load(bytes);
    if (!loaded) return 0;
    std::vector<std::uint8_t> again;
    if (!loaded->write(again) || again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    ridaz::SearchQuery query;
    query.text = loaded->docs.empty() ? std::string("abc") : loaded->docs.front().filename;
    query.limit = 10;
    if (!loaded->strings.empty()) query.tagIds.push_back(0);
    if (!loaded->query(query)) std::abort();
    return 0;
}
