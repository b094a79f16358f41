// The toolkit's log lines. Errors that the toolkit reports about itself name
// the position of the reporting call: "file:line:column: function got Error: message".
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "core/foundation/Log.hpp"

namespace ridaz::vodi {

inline constexpr std::string_view kVodiScope = "vodi";

// "file:line:column: function got Name: message", the file without its folders.
std::string callSiteLine(std::string_view function_word, Error error, std::string_view message,
                         std::source_location where = std::source_location::current());

// Logs that line as an error of scope vodi.
void logCallSiteError(std::string_view function_word, Error error, std::string_view message,
                      std::source_location where = std::source_location::current());

inline void logVodi(LogLevel level, std::string_view message) { logLine(level, kVodiScope, message); }

// Lowercase hexadecimal without leading zeros, as ids and keys are printed.
std::string hexId(std::uint64_t id);

}  // namespace ridaz::vodi
