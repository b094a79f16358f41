// Feeds a text entry random event sequences, one event a frame: keys with
// any modifiers, text of any bytes (committed or composing), clicks, drags
// and pastes of any bytes. After every frame the text must be valid UTF-8
// and the cursor and selection must lie inside it, on character boundaries.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace {

using namespace ridaz;
using namespace ridaz::vodi;

struct Fuzz {
    TestBackend backend;
    Window win;
    std::uint64_t run = 0;
};

Fuzz& fuzz() {
    static Fuzz f;
    static bool ready = [] {
        require(windowInit(f.win, WindowInit{testBackendOps(f.backend), renderOpsWithText()}).has_value(),
                "the fuzz window did not start");
        return true;
    }();
    (void)ready;
    return f;
}

// The bytes of one input, read front to back; zeros once used up.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
};

constexpr Key kKeys[] = {Key::left, Key::right, Key::up, Key::down, Key::home, Key::end, Key::backspace,
                         Key::del, Key::enter, Key::a, Key::c, Key::v, Key::x, Key::tab, Key::page_up,
                         Key::page_down, Key::space, Key::z};

void check(const TextEntryWidget& te) {
    const std::string_view text(te.text.data(), te.len);
    std::string copy;
    auto clean = sanitizeUtf8(text, copy);
    require(clean.has_value() && clean->data() == text.data(), "the entry's text is not valid UTF-8");
    require(te.len <= te.text.size(), "the text is longer than its buffer");
    const Selection& s = *te.layout.sel;
    require(s.start <= s.end && s.end <= te.len && s.cursor <= te.len, "the selection lies outside the text");
    for (std::uint64_t p : {s.start, s.end, s.cursor})
        require(utf8Boundary(text, p) == p, "the selection splits a character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz& f = fuzz();
    Window& win = f.win;
    Reader in{std::span<const std::uint8_t>(data, size)};
    const std::uint8_t setup = in.next();
    char fixed[8] = {};
    TextEntryInitOptions init;
    init.text = setup & 1 ? TextStorage::ofFixed(std::span<char>(fixed, sizeof fixed))
                          : TextStorage::ofInternal(40 + (setup >> 4) * 20);
    init.multiline = (setup & 2) != 0;
    init.break_lines = (setup & 4) != 0;
    if (setup & 8) init.password_mask = "*";
    Options options;
    options.id_extra = ++f.run;  // every input starts with an empty entry
    options.rect = Rect{10, 10, 200, 80};

    const auto frame = [&] {
        f.backend.now_ns += 16'000'000;
        require(windowBegin(win, windowClockNow(win)).has_value(), "begin failed");
        TextEntryWidget& te = textEntry(std::source_location::current(), init, options);
        check(te);
        textEntryDeinit(te);
        require(windowEnd(win, WindowEndOptions{false, false}).has_value(), "end failed");
    };
    frame();
    frame();
    {
        f.backend.now_ns += 16'000'000;
        (void)windowBegin(win, windowClockNow(win));
        TextEntryWidget& te = textEntry(std::source_location::current(), init, options);
        setFocusedWidget(win, te.wd.id, std::nullopt, std::nullopt);
        textEntryDeinit(te);
        (void)windowEnd(win, WindowEndOptions{false, false});
    }

    for (int events = 0; !in.done() && events < 64; ++events) {
        const std::uint8_t op = in.next();
        switch (op % 6) {
            case 0:
            case 1: {  // a key with any modifiers
                const Key k = kKeys[in.next() % std::size(kKeys)];
                const Mod mod = in.next();
                (void)addEventKey(win, KeyEvent{mod, k, static_cast<KeyAction>(op / 6 % 3)});
                break;
            }
            case 2: {  // text of any bytes, composing or committed
                std::string text;
                for (std::uint8_t n = in.next() % 12; n > 0 && !in.done(); --n) text.push_back(static_cast<char>(in.next()));
                (void)addEventText(win, text, std::nullopt, (op & 0x40) != 0);
                break;
            }
            case 3: {  // a paste of any bytes
                std::string clip;
                for (std::uint8_t n = in.next() % 16; n > 0 && !in.done(); --n) clip.push_back(static_cast<char>(in.next()));
                f.backend.clipboard = clip;
                (void)addEventKey(win, KeyEvent{mods::lcontrol | mods::lcommand, Key::v, KeyAction::down});
                break;
            }
            case 4: {  // a press or release somewhere over the entry
                const Point p{static_cast<float>(in.next()), static_cast<float>(in.next() % 120)};
                (void)addEventMouseMotion(win, std::nullopt, p);
                (void)addEventMouseButton(win, std::nullopt, op & 0x40 ? MouseAction::release : MouseAction::press,
                                          op & 0x80 ? MouseButton::touch0 : MouseButton::left,
                                          Point{p.x / 800, p.y / 600});
                break;
            }
            case 5: {  // the pointer moves: a drag while a button is down
                const Point p{static_cast<float>(in.next()), static_cast<float>(in.next() % 160)};
                (void)addEventMouseMotion(win, std::nullopt, p, op & 0x80 ? MouseButton::touch0 : MouseButton::none);
                break;
            }
        }
        frame();
    }
    return 0;
}
