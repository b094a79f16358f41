// Log lines on standard error: "level(scope): message", one line per message.
//
// Lines are written whole under one process-wide lock so that lines of several
// threads never interleave. On a terminal the level word is coloured and bold
// and the scope dimmed; NO_COLOR and CLICOLOR_FORCE override the terminal test.
#pragma once

#include <string>
#include <string_view>

#include "core/foundation/Environment.hpp"

namespace ridaz {

enum class LogLevel { info, warning, error };  // the level words written

std::string_view logLevelWord(LogLevel level);

// Whether escape sequences are wanted: NO_COLOR present turns them off,
// otherwise CLICOLOR_FORCE present turns them on, otherwise only a terminal.
bool logColorWanted(const Environment& env, bool stderrIsTerminal);

// The full line, line feed included; an empty scope writes no parentheses.
std::string formatLogLine(LogLevel level, std::string_view scope, std::string_view message,
                          bool color);

void logLine(LogLevel level, std::string_view scope, std::string_view message);
inline void logError(std::string_view message) { logLine(LogLevel::error, {}, message); }
inline void logWarning(std::string_view message) { logLine(LogLevel::warning, {}, message); }
inline void logInfo(std::string_view message) { logLine(LogLevel::info, {}, message); }

// A line written as it stands, with no level word or scope; a line feed is added.
void logRaw(std::string_view text);

// Where lines go; tests point it at a buffer. Pass nullptr to restore stderr.
using LogSink = void (*)(void* context, std::string_view line);
void logSetSink(LogSink sink, void* context);

}  // namespace ridaz
