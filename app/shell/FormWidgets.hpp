// The pieces the account screens are built from: a line of text in one of
// the theme's fonts and a palette colour, a text entry over one of the
// state's fixed text fields, and a button in one of the button styles.
// Each draws one widget whole in the frame it is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>

#include "app/shell/Palette.hpp"
#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {
struct BoxWidget;
struct FloatingWindowWidget;
struct FloatingWindowInitOptions;
enum class Direction : std::uint8_t;
}

namespace ridaz {

struct AppState;

// The theme's fonts by their role on a screen.
enum class FontRole : std::uint8_t { body = 0, heading = 1, mono = 2 };

// The current theme's font of that role at `size`.
vodi::Font themeFont(FontRole role, float size);

// A rectangle with `all` on every side (padding, margin).
vodi::Rect sides(float all);

// A box packing its children along `dir`; with `equal_space` each gets an
// equal slot. End it with boxDeinit.
vodi::BoxWidget& layoutBox(vodi::CallSite src, vodi::Direction dir, const vodi::Options& options,
                           bool equal_space = false);

// A label of `text` with `options` over the label defaults (the toolkit's
// label font unless they name one).
void plainLabel(vodi::CallSite src, std::string_view text, const vodi::Options& options);

// A label of `text` in the font of `role` at `size`; the palette entry
// colours it when given. `options` adds padding, id extras and the like.
void textLine(vodi::CallSite src, std::string_view text, FontRole role, float size,
              std::optional<std::size_t> paletteEntry = std::nullopt, vodi::Options options = {});

// A sentence in the font of `role` at `size` that wraps at the width of its
// column instead of running past its right edge; coloured as textLine does.
void wrappedText(vodi::CallSite src, std::string_view text, FontRole role, float size,
                 std::optional<std::size_t> paletteEntry = std::nullopt, vodi::Options options = {});

// A text that may be long (a name, a path, a sentence holding one) in lines
// that end where its words end, one label each, no wider than the column it
// stands in: it never runs past the window's edge, nor pushes what stands
// beside it out of view. `options` gives the lines' padding (the label's 6
// when unset), id extra and gravity. Before the column has a width (a
// window's first frame) the lines end at kFirstWrapWidth, so a modal that
// sizes itself to its content is not stretched to the whole window by one
// name.
inline constexpr float kFirstWrapWidth = 480;
void wrappedLines(vodi::CallSite src, std::string_view text, FontRole role, float size,
                  std::optional<std::size_t> paletteEntry = std::nullopt, vodi::Options options = {});

// `options` packed at the far end of their row ahead of what the row draws
// after them: a button beside a text that may be long keeps its room, and
// the text takes what is left.
vodi::Options atRowEnd(vodi::Options options = {});

// The width a label of `text` in the font of `role` at `size` asks for,
// with the label's own padding.
float labelWidth(std::string_view text, FontRole role, float size);

// A form's answer to its action (a refusal, an error): a wrapping sentence
// in the palette entry's colour. When it first shows, or its text changes,
// the scrolled page it stands in brings it into view, so it is seen where
// the user looks; after that the page scrolls freely.
void formMessage(vodi::CallSite src, std::string_view text, std::size_t paletteEntry, vodi::Options options = {});

// What a field entry reports of its frame.
struct FieldEntry {
    bool enter_pressed = false;
    bool text_changed = false;  // typed, deleted or pasted into in this frame
    bool first_frame = false;  // the entry was not shown the frame before
    vodi::WidgetId id = 0;
};

// A single-line entry over a field whose text ends at its first zero byte;
// `masked` shows each character as "*", `placeholder` is shown dimmed while
// the field is empty. Bytes past the text are kept zero, so a shortened
// secret leaves nothing behind in the field.
FieldEntry fieldEntry(vodi::CallSite src, std::span<char> field, bool masked, vodi::Options options = {},
                      std::optional<std::string_view> placeholder = std::nullopt);

// A button in a button style of the current palette, merged with `options`.
bool styledButton(vodi::CallSite src, std::string_view text, ButtonStyle style, vodi::Options options = {});

// A column in the window's background, padded and rounded, that holds
// monospace lines (secret words, recovery phrases). End it with boxDeinit.
vodi::BoxWidget& wellBox(vodi::CallSite src);

// A modal's row of buttons, 12 below what is above it, with a spacer that
// pushes the buttons the caller draws next to the right. End it with
// boxDeinit.
vodi::BoxWidget& rightButtonRow(vodi::CallSite src);

// ---- The account card's pieces (registration, log-in, recovery, linking) ----

// A card centred in its box: the surface colour, padding 24, round corners
// of 12, a soft shadow below, and at least `minWidth` of content width. It
// is never wider than a reading column (kCardMaxWidth of content): its
// sentences wrap rather than stretching it across a wide window.
inline constexpr float kCardMaxWidth = 560;
vodi::Options centredCardOptions(float minWidth);

// An introduction or explaining sentence: body font at 10, secondary text
// colour, wrapping at the card's width.
void cardExplanation(vodi::CallSite src, std::string_view text);

// The card's message, when there is one, in the error colour 6 below the
// action that caused it (formMessage).
void cardMessage(vodi::CallSite src, std::string_view message);

// A step's heading in the heading font.
void cardHeading(vodi::CallSite src, std::string_view text, float size = 12);

// A field's label and its entry, which expands across the card; true when
// the text changed in this frame.
bool cardInputRow(vodi::CallSite src, std::string_view label, std::span<char> field, bool masked = false);

// A button across the card; a primary one stands 12 apart from what is
// above it, a copy button 2 (`topMargin`).
bool cardButton(vodi::CallSite src, std::string_view text, ButtonStyle style, float topMargin = 0);

// ---- The browser's modal windows ----

// How every modal window of the application opens: modal, so that while it
// is open it takes the pointer from everything below it and dims it, and the
// view behind takes no click, wheel or key; centred and kept in the room
// below the menu bar, which stands above it. A `placed` rectangle is read
// and written back as the floating window's.
vodi::FloatingWindowInitOptions modalWindowInit(const AppState& app, vodi::Rect* placed = nullptr);

// A floating window sized to its content on its first frame (at least
// `minContent`), a column filling it, and the column's header band
// (padding 8 on every side), left open for the title and whatever stands
// beside it. A `placed` rectangle puts the window there in this frame
// instead of where it stood or where sizing to its content would put it.
// `escape` says Escape was pressed in the window in this frame, taken before
// its content sees it: the window's dismissing button does its work for it,
// where that button is drawn.
struct ModalFrame {
    vodi::FloatingWindowWidget& window;
    vodi::BoxWidget& column;
    vodi::BoxWidget& header;
    bool escape = false;
};
ModalFrame openModalFrame(const AppState& app, vodi::CallSite src, vodi::Size minContent,
                          vodi::Rect* placed = nullptr);

// Whether Escape was pressed for the modal window `fw`: in the window, or
// in the browser beneath it where nothing took it (after a menu or a click
// beside the window the keyboard is there, and the modal is still what the
// user means). Each press is taken once.
bool modalTakeEscape(vodi::FloatingWindowWidget& fw);

// A modal window's title in the heading font at 12, in the room its header
// band leaves it (wrappedLines): draw the band's buttons first, atRowEnd.
void modalTitle(vodi::CallSite src, std::string_view text);

// Ends the header band (call it once the title is drawn).
void endModalHeader(ModalFrame& frame);

// Ends the column and the window.
void closeModalFrame(ModalFrame& frame);

}  // namespace ridaz
