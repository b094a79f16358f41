// The real program, headless, for tests and the screenshot journeys.
//
// `runProgram` starts `ridazMain` in a child process of its own (SDL's
// callback loop runs once per process) on SDL's offscreen driver with the
// software renderer, or on the X display named by DISPLAY for screenshots.
// The toolkit reads a clock the journey steps by hand, so the auto-sync
// interval, the listing refresh, debounces and fades come out
// the same on every run. A frame probe records every widget each frame.
//
// The journey is a script that runs on a thread of its own in lock-step with
// the frames: while it looks and acts, the GUI thread waits at the start of
// the next frame, so the journey may read and change AppState freely. It
// finds widgets by kind and text in the last finished frame and clicks them
// with synthetic SDL events, which the next frame handles. Its checks and
// notes go into a report that the parent reads back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vodi/core/FrameProbe.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz {
struct AppState;
}
namespace ridaz::vodi {
struct Window;
}

namespace ridaz::test {

inline constexpr std::int64_t kSecondNs = 1'000'000'000;

// What the child is started with; empty texts leave a variable unset.
struct ProgramRun {
    std::string home;        // VOVIR_IRUR: the folder that holds .ridaz
    std::string vault;       // VEREV_ADEDU_ZIR
    std::string server_url;  // DIZUV_UDODIR_EDE
    std::string ca_file;     // RUZEV_IZ_IZIR
    std::string geometry_dir;  // where the window keeps its placement; the home folder when empty
    bool offscreen = true;   // false: the X display in DISPLAY
    vodi::Size size{980, 660};
    // A journey or a program that stops answering for this long ends the run.
    std::int64_t stall_limit_ms = 120'000;
    // Real time let pass at each step of an idle spell, as on a loaded
    // machine, for work that runs on the wall clock while the spell steps
    // the program's clock.
    std::int64_t idle_step_wall_ms = 0;
};

struct JourneyState;

class Journey {
public:
    explicit Journey(JourneyState& state) : s_(state) {}

    // The program's state and window; only while the journey has its turn.
    AppState& app();
    vodi::Window& window();

    // Lets `n` frames run; returns at the start of the frame after them,
    // whose predecessor is then the last finished frame.
    void frames(int n = 1);
    // Moves the program's clock forward.
    void advance(std::int64_t ns);
    // Leaves the program alone: no input and no frame asked for by the
    // journey, first for ten seconds in which what the last input started
    // may end (fades, a toast's life, a job's outcome), then for `spell_ns`
    // on its clock. Each wait of the loop is
    // stepped over by moving the clock as far as the wait would have lasted;
    // a frame the program asks for at once is taken to last 16 ms. Checks
    // that the spell drew no frame besides those its work may take: an
    // auto-sync pass on its timer that changed what shows, a token
    // refresh's end; the frames it drew.
    int idleSpell(std::int64_t spell_ns = 10 * kSecondNs);
    // Leaves the program alone while `going` holds, without waiting for its
    // workers as a spell does: no input and no frame asked for, each wait of
    // the loop stepped over as a spell steps it, but by at most `step_ns`.
    // `drawn` is called at the start of each frame the program drew by
    // itself. Returns the number of those frames; a failed check when
    // `going` still held after `limit_ms`.
    int restWhile(const std::function<bool()>& going, const std::function<void()>& drawn,
                  std::int64_t step_ns = 16'000'000, std::int64_t limit_ms = 60'000);
    // Lets frames run until `done` holds (asked at the start of each frame),
    // for work that takes real time, such as a job talking to the server.
    // False, with a failed check, when it did not hold within `limit_ms`.
    bool frameUntil(const std::function<bool()>& done, std::string_view what, std::int64_t limit_ms = 60'000);
    // True once the program has ended (by itself, or by a signal the test
    // process got); its state is gone, and nothing may ask it anything.
    bool programEnded();

    // The last finished frame's widgets, and the first of a kind showing a
    // text (any text when empty), its own or that of a label inside it, as a
    // button shows its label; null when it showed none.
    const std::vector<vodi::ProbeWidget>& lastFrame();
    const vodi::ProbeWidget* find(std::string_view kind, std::string_view text = {});

    // Moves the mouse onto the widget's centre, presses and releases the
    // left button; the next frame handles it. False when no such widget
    // showed (a failed check is reported).
    bool click(std::string_view kind, std::string_view text);
    // The same with the right button, which opens a context menu.
    bool rightClick(std::string_view kind, std::string_view text);
    // The same on a widget of the last finished frame: for one that `find`
    // would not pick, such as a modal's row whose text the window behind
    // shows too. `right` presses the right button.
    void clickOn(const vodi::ProbeWidget& widget, bool right = false);

    // The mouse moved onto the widget and its wheel turned by `dy` notches
    // (negative: down the page); the next frame handles it.
    void wheel(const vodi::ProbeWidget& w, float dy);

    // A key pressed and released (SDL key code and modifiers), and text as an
    // input method delivers it; the next frame handles them.
    void pressKey(std::uint32_t key, std::uint16_t mods = 0);
    void type(std::string text);
    // A file dragged onto the window and dropped there, as the desktop
    // delivers it; the next frame handles it.
    void dropFile(std::string path);

    // Asks the window to close, as the window manager's close button does.
    void closeWindow();

    // A PNG of the window as the X server shows it; only on a display.
    bool screenshot(const std::string& path);

    // Report lines: a failed check starts with "FAIL ".
    void check(bool ok, std::string_view what);
    void note(std::string line);

private:
    JourneyState& s_;
};

struct ProgramOutcome {
    int status = -1;                 // the child's exit status, 128 + signal when killed, -1 when it hung
    std::vector<std::string> report;  // the journey's lines
    std::int64_t ended_at_ns = 0;    // steady clock when the child was seen to end
};

// Clicks a button by its label, lets the frames pass that take the click
// and draw what follows, and again until `happened` holds: a card still
// settling after a change of its height may have moved the button from
// under the pointer. False, with a failed check, when the button did not
// show or five clicks did not do it.
bool clickFor(Journey& j, std::string_view label, const std::function<bool()>& happened);

// Runs the program with the journey in a child process. When the journey
// returns while the program still runs, the window is asked to close.
ProgramOutcome runProgram(const ProgramRun& run, const std::function<void(Journey&)>& journey);

// The failed checks of a report, one per line.
std::vector<std::string> reportFailures(const ProgramOutcome& outcome);

// Steady clock in nanoseconds, comparable across the parent and the child.
std::int64_t steadyNowNs();

}  // namespace ridaz::test
