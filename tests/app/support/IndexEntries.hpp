// Small indexes for the browser's tests: documents by folder, name, tags,
// filing time and description, numbered in the order given.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/index/VaultIndex.hpp"

namespace ridaz::test {

inline DocEntry doc(std::string folder, std::string filename, std::vector<std::string> tags = {},
                    std::int64_t filedAt = 0, std::string description = {}) {
    DocEntry entry;
    entry.folder = std::move(folder);
    entry.filename = std::move(filename);
    entry.tags = std::move(tags);
    entry.filed_at = filedAt;
    entry.description = std::move(description);
    return entry;
}

// Documents get the ids 0000000000000001, 0000000000000002, ... in order.
inline VaultIndex indexOf(std::vector<DocEntry> docs) {
    VaultIndex index;
    char id[17];
    for (std::size_t i = 0; i < docs.size(); ++i) {
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        index.docs.put(id, std::move(docs[i]));
    }
    return index;
}

}  // namespace ridaz::test
