/*
 * Wraps the process's variable list without copying it and finds a name by scanning in order, so
 * the first matching entry wins.
 */
#include "core/foundation/Environment.hpp"

#include <unistd.h>

namespace ridaz {

Environment processEnvironment() { return Environment{environ}; }

std::optional<std::string_view> envGet(const Environment& env, std::string_view name) {
    if (env.entries == nullptr || name.empty()) return std::nullopt;
    for (const char* const* p = env.entries; *p != nullptr; ++p) {
        std::string_view entry(*p);
        // Requiring '=' right after the name stops "PATH" from matching "PATHS=x".
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace ridaz
