// A read-only view of environment variables: the process's own, or a fixed
// list that a test builds, so every reader can be tested without touching the
// real environment.
#pragma once

#include <optional>
#include <string_view>

namespace ridaz {

// NAME=VALUE entries ended by a null pointer, laid out as the C library's
// `environ`; the view borrows them.
struct Environment {
    const char* const* entries = nullptr;
};

Environment processEnvironment();

// The value of `name`, borrowed from the entries; none when it is not set.
// A variable set to the empty string is set.
std::optional<std::string_view> envGet(const Environment& env, std::string_view name);

}  // namespace ridaz
