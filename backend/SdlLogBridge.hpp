// SDL's own diagnostics, written as the program's log lines: a level word,
// the SDL category as the scope, the message. Debug chatter is dropped, and so
// are the info lines of the system and render categories.
#pragma once

#include <SDL3/SDL_log.h>

#include <string_view>

namespace ridaz::vodi {

// The scope for an SDL log category.
std::string_view sdlLogScope(int category);

// Writes one line for an SDL log message by the rules above; never fails.
void sdlLogBridge(int category, int priority, std::string_view message);

// The function handed to SDL_SetLogOutputFunction; the user data is ignored.
void SDLCALL sdlLogOutput(void* userdata, int category, SDL_LogPriority priority, const char* message);

}  // namespace ridaz::vodi
