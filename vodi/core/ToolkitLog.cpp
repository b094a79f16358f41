/*
 * Builds the text of the toolkit's error lines from a source position, a function name and an
 * error, and hands it to the log under the vodi scope.
 */
#include "vodi/core/ToolkitLog.hpp"

#include <cstdio>

namespace ridaz::vodi {

std::string callSiteLine(std::string_view function_word, Error error, std::string_view message,
                         std::source_location where) {
    std::string_view file = where.file_name();
    // Keeps what follows the last slash: "src/ui/Button.cpp" gives "Button.cpp", and a name
    // without a slash stays whole.
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::string line(file);
    line += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ": ";
    line.append(function_word).append(" got ").append(errorName(error)).append(": ").append(message);
    return line;
}

void logCallSiteError(std::string_view function_word, Error error, std::string_view message,
                      std::source_location where) {
    logVodi(LogLevel::error, callSiteLine(function_word, error, message, where));
}

std::string hexId(std::uint64_t id) {
    // 64 bits need at most 16 digits plus the terminator, so the text cannot be cut short.
    char buf[20];
    int n = std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(id));
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace ridaz::vodi
