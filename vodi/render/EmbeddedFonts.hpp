// The TrueType files compiled into the program: the theme's DejaVu faces and
// the built-in fallback face, Vera Sans. Their licences are in fonts/ beside
// this file.
//
// The bytes are taken from the installed font packages when the program is
// built (an assembler include), so no font file is kept in the source tree.
#pragma once

#include <cstdint>
#include <span>

#include "vodi/core/Theme.hpp"

namespace ridaz::vodi {

std::span<const std::uint8_t> fontBytesDejaVuSans();
std::span<const std::uint8_t> fontBytesDejaVuSansBold();
std::span<const std::uint8_t> fontBytesDejaVuSansMono();
// "Vera Sans" regular: what a font that no database entry provides is drawn with.
std::span<const std::uint8_t> fontBytesVeraSans();

// The faces the built-in theme registers with a new window: "DejaVu Sans"
// normal and bold, "DejaVu Sans Mono".
std::span<const EmbeddedFontFile> embeddedThemeFonts();

}  // namespace ridaz::vodi
