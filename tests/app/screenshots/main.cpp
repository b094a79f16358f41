// `make screenshots`: runs the program on the X display named by DISPLAY
// (Xvfb in the make target) through scripted journeys and writes one PNG per
// screen into the folder given as the only argument. Each journey starts
// from a fresh home and vault folder, so the pictures show what a newcomer
// sees. Later screens add their journeys here.
#include <cstdio>
#include <string>

#include "app/AppState.hpp"
#include "tests/app/ProgramHarness.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

struct Shot {
    const char* file;
    const char* what;
    std::function<void(Journey&)> journey;
};

// The first start on a machine without an account.
void firstStart(Journey& j) {
    j.frames(3);
    j.check(j.app().screen == Screen::registration, "the first start shows the registration screen");
}

int takeShots(const std::string& folder) {
    const Shot shots[] = {
        {"first-start.png", "first start, no account yet", firstStart},
    };
    int failed = 0;
    for (const Shot& shot : shots) {
        TempDir home;
        ProgramRun run;
        run.home = home.path;
        run.vault = home.path + "/Ridaz";
        run.offscreen = false;
        const std::string path = folder + "/" + shot.file;
        ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
            shot.journey(j);
            j.screenshot(path);
        });
        std::vector<std::string> failures = reportFailures(outcome);
        if (outcome.status != 0 || !failures.empty()) ++failed;
        std::printf("%s: %s (%s)\n", path.c_str(), shot.what, failures.empty() ? "written" : "FAILED");
        for (const std::string& line : failures) std::printf("  %s\n", line.c_str());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ridaz::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    return ridaz::test::takeShots(argv[1]);
}
