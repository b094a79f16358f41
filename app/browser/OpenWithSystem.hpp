// Opening a document with the system's default application, for the
// browser's "open" of a file.
#pragma once

#include <string_view>

namespace ridaz {

// Opens the document at the absolute path with the system's default
// application, on a detached thread of its own; nothing waits for it and a
// failure is only logged.
void openWithSystem(std::string_view path);

// "could not launch opener: {s}" at error level.
void logOpenerFailed(std::string_view errorName);

}  // namespace ridaz
