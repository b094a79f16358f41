// The window's last normal placement, kept in "window_geometry.zon" so that
// the window opens where and how it was when the program last quit.
//
// x, y, w and h always describe the last normal placement (not maximized,
// fullscreen or minimized), so that leaving those states restores a sensible
// size; in those states only `state` changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridaz::vodi {

struct InitOptions;
struct SDLBackend;

struct WindowGeometry {
    enum class State : std::uint8_t { normal = 0, maximized = 1, fullscreen = 2 };

    std::int32_t x = 0;  // SDL's global window coordinates
    std::int32_t y = 0;
    std::int32_t w = 100;  // window coordinates, not pixels
    std::int32_t h = 100;
    State state = State::normal;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

inline constexpr std::string_view kGeometryFileName = "window_geometry.zon";
// Files longer than this are not read.
inline constexpr std::size_t kGeometryFileLimit = 4096;
// The whole path, with room for the C string's terminator.
inline constexpr std::size_t kGeometryPathLimit = 1024;

// The file's text: a record literal of seven lines, no line feed after "}".
std::string windowGeometryText(const WindowGeometry& g);

// Reads the text by the rules of the notation the file is written in; none
// for anything that is not a record with whole x, y, w, h in 32 bits and an
// optional state, or whose w or h is below 1.
std::optional<WindowGeometry> windowGeometryParse(std::string_view text);

// The file's full path: the options' geometry folder, else SDL's preference
// folder of the options' organisation and title. None when SDL has no
// preference folder (logged) or the path would not fit kGeometryPathLimit.
std::optional<std::string> windowGeometryPath(const InitOptions& options);

// The stored geometry at `path`, or none for a missing, unreadable, too long
// or rejected file; nothing is logged.
std::optional<WindowGeometry> windowGeometryRead(const std::string& path);

// Writes the file through an atomic replace, so that a failed write leaves the
// previous file whole. Creates the folder (one level) when missing. A failure
// is logged.
void windowGeometryWrite(const std::string& path, const WindowGeometry& g);

// Takes the backend's geometry from the live window, by the rules above.
void windowGeometryRefresh(SDLBackend& backend);

}  // namespace ridaz::vodi
