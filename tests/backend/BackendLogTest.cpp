// The backend's own log lines and the bridge that writes SDL's log lines as
// the program's.
#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include "backend/BackendLog.hpp"
#include "backend/SdlLogBridge.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::vodi {
namespace {

// The enumerator supplies both the SDL function and the place it was called from; the caller
// passes only the error text.
TEST(BackendLog, SdlCallLineNamesTheCallSiteAndSdlsText) {
    test::LogCapture log;
    logSdlError(SdlCall::renderPresent, "device lost");
    EXPECT_EQ(log.lines, "error(SDLBackend): SDL_RenderPresent in renderPresent failed, error=device lost\n");
}

// An empty text is still a given text: it is printed as it is, and SDL's own last error is not
// fetched in its place.
TEST(BackendLog, EmptySdlTextStillEndsWithTheErrorLabel) {
    test::LogCapture log;
    logSdlError(SdlCall::pushEvent, "");
    EXPECT_EQ(log.lines, "error(SDLBackend): SDL_PushEvent in refresh failed, error=\n");
}

TEST(BackendLog, ReadsSdlsErrorTextWhenNoneIsGiven) {
    test::LogCapture log;
    // SDL formats the message itself, so the stored error that the call below picks up is "the
    // reason".
    SDL_SetError("the %s", "reason");
    logSdlError(SdlCall::init);
    EXPECT_EQ(log.lines, "error(SDLBackend): SDL_Init in initWindow failed, error=the reason\n");
}

// Pins the exact wording, down to the comma after SDL_RenderGeometryRaw, so tidying the table's
// texts breaks this test.
TEST(BackendLog, OddlyWordedCallSitesKeepTheirWording) {
    EXPECT_EQ(sdlCallText(SdlCall::textureScaleMode), "SDL_SetTextureScaleMode in textureCreates");
    EXPECT_EQ(sdlCallText(SdlCall::drawGeometry), "SDL_RenderGeometryRaw, in drawClippedTriangles");
    EXPECT_EQ(sdlCallText(SdlCall::drawResetClip), "SDL_SetRenderClipRect in drawClippedTriangles reset clip");
    EXPECT_EQ(sdlCallText(SdlCall::enableScreenSaver), "SDL_EnableScreenSaver in sdl main");
}

// One capture collects the lines of all the calls, so the expected text also fixes their order. An
// icon that fails to decode is a warning where the failed starts are errors, and the last line has
// the scope vodi instead of SDLBackend.
TEST(BackendLog, ErrorNameAndFixedLines) {
    test::LogCapture log;
    logWindowEndFailed(Error::OutOfMemory);
    logInitWindowFailed(Error::BackendError);
    logInitWindowFailedStbImage();
    logSetCursorShapeFailed("hand");
    logIconDecodeFailed("bad png");
    logContentScaleZero();
    warnCalledByWindowEnd(ManagedStep::setCursor);
    EXPECT_EQ(log.lines,
              "error(SDLBackend): vodi.Window.end failed: OutOfMemory\n"
              "error(SDLBackend): initWindow failed: BackendError\n"
              "error(SDLBackend): initWindow failed: stbImageError\n"
              "error(SDLBackend): setCursor \"hand\" failed\n"
              "warning(SDLBackend): when setting icon, stbi_load error: bad png\n"
              "error(SDLBackend): SDL_GetDisplayContentScale returned 0\n"
              "warning(vodi): backend.setCursor has already been called once in this frame. "
              "`vodi.Window.end(.{})` is now doing it by default, pass `.manage_backend = false` if needed.\n");
}

TEST(SdlLogBridge, ScopesByCategory) {
    struct Case {
        int category;
        std::string_view scope;
    };
    // The rows sit on the edges of the ranges: 9 is the last named category, 10 to 18 are
    // reserved, and 19 and above are custom, as are negative numbers.
    const Case cases[] = {{0, "SDL_APPLICATION"}, {1, "SDL_ERROR"}, {2, "SDL_ASSERT"}, {3, "SDL_SYSTEM"},
                          {4, "SDL_AUDIO"},       {5, "SDL_VIDEO"}, {6, "SDL_RENDER"}, {7, "SDL_INPUT"},
                          {8, "SDL_TEST"},        {9, "SDL_GPU"},   {10, "SDL_RESERVED"}, {12, "SDL_RESERVED"},
                          {18, "SDL_RESERVED"},   {19, "SDL_CUSTOM"}, {-1, "SDL_CUSTOM"}, {1000, "SDL_CUSTOM"}};
    for (const Case& c : cases) EXPECT_EQ(sdlLogScope(c.category), c.scope) << c.category;
}

TEST(SdlLogBridge, LinesByPriority) {
    struct Case {
        int category;
        int priority;
        std::string_view line;  // empty: nothing written
    };
    // SDL's priorities run from 1 (trace) to 7 (critical). Info, 4, is written for the application
    // category but dropped for render and system; 1 to 3 are dropped. Critical has no level of its
    // own and becomes an error with a prefix, and numbers outside the range, such as 0 and 9,
    // become errors marked UNKNOWN.
    const Case cases[] = {
        {6, 5, "warning(SDL_RENDER): m\n"},
        {6, 4, ""},
        {3, 4, ""},
        {0, 4, "info(SDL_APPLICATION): m\n"},
        {5, 6, "error(SDL_VIDEO): m\n"},
        {5, 7, "error(SDL_VIDEO): CRITICAL: m\n"},
        {12, 0, "error(SDL_RESERVED): UNKNOWN: m\n"},
        {19, 9, "error(SDL_CUSTOM): UNKNOWN: m\n"},
        {0, 1, ""},
        {5, 2, ""},
        {6, 3, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that a row expecting nothing is not failed by the line of
        // the row before.
        test::LogCapture log;
        sdlLogBridge(c.category, c.priority, "m");
        EXPECT_EQ(log.lines, c.line) << c.category << "/" << c.priority;
    }
}

TEST(SdlLogBridge, MessageIsWrittenUnchanged) {
    test::LogCapture log;
    sdlLogBridge(0, 5, "two\nlines\n");
    // The bridge adds its own line end even when the message has one, hence the two at the end.
    EXPECT_EQ(log.lines, "warning(SDL_APPLICATION): two\nlines\n\n");
}

TEST(SdlLogBridge, SdlsOwnLogGoesThroughTheBridge) {
    test::LogCapture log;
    SDL_LogOutputFunction old_fn = nullptr;
    void* old_data = nullptr;
    // The output function is global to the process, so the old one is kept here and put back below
    // for the tests that follow.
    SDL_GetLogOutputFunction(&old_fn, &old_data);
    SDL_SetLogOutputFunction(sdlLogOutput, nullptr);
    // With the category's threshold at warn, SDL discards the debug line itself; the bridge gets
    // only the warning.
    SDL_SetLogPriority(SDL_LOG_CATEGORY_VIDEO, SDL_LOG_PRIORITY_WARN);
    SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "no display %d", 2);
    SDL_LogDebug(SDL_LOG_CATEGORY_VIDEO, "filtered by SDL before the bridge");
    SDL_ResetLogPriorities();
    SDL_SetLogOutputFunction(old_fn, old_data);
    EXPECT_EQ(log.lines, "warning(SDL_VIDEO): no display 2\n");
}

}  // namespace
}  // namespace ridaz::vodi
