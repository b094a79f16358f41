/*
 * Carries SDL's log messages over to logLine. SDL calls sdlLogOutput, which turns a null message
 * into an empty one; sdlLogBridge then drops the line or picks its level and prefix, with the
 * scope from sdlLogScope.
 */
#include "backend/SdlLogBridge.hpp"

#include <string>

#include "core/foundation/Log.hpp"

namespace ridaz::vodi {

std::string_view sdlLogScope(int category) {
    switch (category) {
        case 0: return "SDL_APPLICATION";
        case 1: return "SDL_ERROR";
        case 2: return "SDL_ASSERT";
        case 3: return "SDL_SYSTEM";
        case 4: return "SDL_AUDIO";
        case 5: return "SDL_VIDEO";
        case 6: return "SDL_RENDER";
        case 7: return "SDL_INPUT";
        case 8: return "SDL_TEST";
        case 9: return "SDL_GPU";
        default: break;
    }
    if (category >= 10 && category <= 18) return "SDL_RESERVED";
    // Numbers above 18 and negative ones end here.
    return "SDL_CUSTOM";
}

void sdlLogBridge(int category, int priority, std::string_view message) {
    std::string_view scope = sdlLogScope(category);
    if (priority >= 1 && priority <= 3) return;
    if (priority == 4 && (scope == "SDL_SYSTEM" || scope == "SDL_RENDER")) return;
    // Error is the starting level: priority 6 keeps it unprefixed, 7 keeps it as critical, and a
    // number outside 1 to 7, such as 0, is written as unknown.
    LogLevel level = LogLevel::error;
    std::string_view prefix;
    if (priority == 4)
        level = LogLevel::info;
    else if (priority == 5)
        level = LogLevel::warning;
    else if (priority == 7)
        prefix = "CRITICAL: ";
    else if (priority != 6)
        prefix = "UNKNOWN: ";
    if (prefix.empty()) {
        logLine(level, scope, message);
        return;
    }
    std::string line(prefix);
    line.append(message);
    logLine(level, scope, line);
}

void SDLCALL sdlLogOutput(void*, int category, SDL_LogPriority priority, const char* message) {
    sdlLogBridge(category, static_cast<int>(priority), message ? std::string_view(message) : std::string_view());
}

}  // namespace ridaz::vodi
