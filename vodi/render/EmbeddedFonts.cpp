/*
 * Places four font files in the program's read-only data at assembly time and hands them out as
 * byte spans. The macro emits a pair of labels around each file and declares them to C++, and the
 * accessors turn each pair into a span. The bytes live as long as the program, so a span may be
 * kept without owning anything.
 */
#include "vodi/render/EmbeddedFonts.hpp"

#include <array>

// The build passes each file's path; see the top-level CMakeLists.txt.
#if !defined(RIDAZ_FONT_DEJAVU_SANS) || !defined(RIDAZ_FONT_DEJAVU_SANS_BOLD) || \
    !defined(RIDAZ_FONT_DEJAVU_SANS_MONO) || !defined(RIDAZ_FONT_VERA_SANS)
#error "the font file paths are not defined"
#endif

#if defined(__APPLE__)
#define RIDAZ_FONT_SECTION ".const_data\n"
// Mach-O puts an underscore before C symbol names. The assembler label has to spell it out, or the
// extern "C" declarations would not link to it.
#define RIDAZ_FONT_SYMBOL(name) "_" #name
#else
#define RIDAZ_FONT_SECTION ".section .rodata\n"
#define RIDAZ_FONT_SYMBOL(name) #name
#endif

// Each file between a start and an end label; the size is their difference.
#define RIDAZ_FONT_INCBIN(name, path)                                           \
    asm(RIDAZ_FONT_SECTION ".balign 16\n"                                       \
        ".globl " RIDAZ_FONT_SYMBOL(name##_start) "\n"                          \
        RIDAZ_FONT_SYMBOL(name##_start) ":\n"                                   \
        ".incbin \"" path "\"\n"                                                \
        ".globl " RIDAZ_FONT_SYMBOL(name##_end) "\n"                            \
        RIDAZ_FONT_SYMBOL(name##_end) ":\n"                                     \
        ".byte 0\n"                                                             \
        ".text\n");                                                             \
    extern "C" const std::uint8_t name##_start[];                               \
    extern "C" const std::uint8_t name##_end[];

// The path has to be a string literal, since it is joined to its neighbours at compile time. The
// closing .text puts the assembler back in the code section for whatever the compiler emits next.
RIDAZ_FONT_INCBIN(ridaz_font_dejavu_sans, RIDAZ_FONT_DEJAVU_SANS)
RIDAZ_FONT_INCBIN(ridaz_font_dejavu_sans_bold, RIDAZ_FONT_DEJAVU_SANS_BOLD)
RIDAZ_FONT_INCBIN(ridaz_font_dejavu_sans_mono, RIDAZ_FONT_DEJAVU_SANS_MONO)
RIDAZ_FONT_INCBIN(ridaz_font_vera_sans, RIDAZ_FONT_VERA_SANS)

namespace ridaz::vodi {
namespace {

// Both labels must come from the same file. The zero byte that follows the end label is not
// counted.
std::span<const std::uint8_t> between(const std::uint8_t* start, const std::uint8_t* end) {
    return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace

std::span<const std::uint8_t> fontBytesDejaVuSans() {
    return between(ridaz_font_dejavu_sans_start, ridaz_font_dejavu_sans_end);
}
std::span<const std::uint8_t> fontBytesDejaVuSansBold() {
    return between(ridaz_font_dejavu_sans_bold_start, ridaz_font_dejavu_sans_bold_end);
}
std::span<const std::uint8_t> fontBytesDejaVuSansMono() {
    return between(ridaz_font_dejavu_sans_mono_start, ridaz_font_dejavu_sans_mono_end);
}
std::span<const std::uint8_t> fontBytesVeraSans() {
    return between(ridaz_font_vera_sans_start, ridaz_font_vera_sans_end);
}

std::span<const EmbeddedFontFile> embeddedThemeFonts() {
    // Static because the returned span points into this array. The size of 0 is harmless in a font
    // lookup, which matches entries by family, weight and style only.
    static const std::array<EmbeddedFontFile, 3> fonts{
        EmbeddedFontFile{fontBytesDejaVuSans(), fontNamed("DejaVu Sans", 0)},
        EmbeddedFontFile{fontBytesDejaVuSansBold(), fontNamed("DejaVu Sans", 0, FontWeight::bold)},
        EmbeddedFontFile{fontBytesDejaVuSansMono(), fontNamed("DejaVu Sans Mono", 0)},
    };
    return fonts;
}

}  // namespace ridaz::vodi
