// The import's file picker: answers of a scripted dialog given on other
// threads, queued for the import dialog that asked and taken in a frame; and
// under Xvfb SDL's own dialog call, answered by a stand-in zenity.
#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/modals/FilePicker.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScriptedPicker.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz {

void PrintTo(const PickedItem& item, std::ostream* out) { *out << item.path << (item.is_dir ? " (folder)" : ""); }

namespace {

using test::AppFixture;
using test::ScriptedDialog;

struct PickerFixture : AppFixture {
    ScriptedDialog dialog;
    test::WakeCounter wakes;
    std::int64_t t = 0;

    PickerFixture() {
        vodi::widgetServicesInstall(win);
        app.picker.ops = dialog.ops();
        app.vault.refresh = wakes.refresh();
    }

    // The import's step of one frame.
    std::vector<PickedItem> take() {
        EXPECT_TRUE(vodi::windowBegin(win, t += 16'000'000));
        std::vector<PickedItem> items = takePickedItems(app);
        EXPECT_TRUE(vodi::windowEnd(win, vodi::WindowEndOptions{false, true}));
        return items;
    }

    int wakeCount() {
        std::lock_guard guard(wakes.lock);
        return wakes.wakes;
    }
};

TEST(FilePicker, ChosenPathsArriveInOrderWithTheirKind) {
    PickerFixture f;
    test::TempDir disk;
    const std::string file = disk.path + "/notes 1.txt";
    const std::string folder = disk.path + "/Photos";
    const std::string locked = disk.path + "/Locked";
    test::writeFile(file, "x");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0000), 0);

    pickerDialogOpened(f.app.picker);
    pickImportItems(f.app, PickKind::files);
    pickImportItems(f.app, PickKind::folders);
    EXPECT_EQ(f.dialog.shown, (std::vector<PickKind>{PickKind::files, PickKind::folders}));

    test::NoAccessOverride noAccess;
    f.dialog.answer({file, "relative/name.txt", "", disk.path + "/gone.txt"});
    f.dialog.answer({folder, locked});
    EXPECT_EQ(f.wakeCount(), 2);

    // A folder this process may not open goes in as a file.
    std::vector<PickedItem> want{
        {file, false}, {disk.path + "/gone.txt", false}, {folder, true}, {locked, !noAccess.active}};
    EXPECT_EQ(f.take(), want);
    EXPECT_TRUE(f.take().empty()) << "a take empties the queue";
}

TEST(FilePicker, ACancelAddsNothingAndWakesNothing) {
    PickerFixture f;
    pickerDialogOpened(f.app.picker);
    pickImportItems(f.app, PickKind::files);
    f.dialog.answer({});
    EXPECT_EQ(f.wakeCount(), 0);
    EXPECT_TRUE(f.take().empty());
}

// An answer belongs to the import dialog that asked: closed, or replaced by
// a new one, the answer has nowhere to go, whether it arrives after the
// close or waited in the queue across it.
TEST(FilePicker, AnAnswerForAClosedDialogIsDropped) {
    struct Row {
        const char* name;
        bool answer_before_close;
        bool reopen;
    } rows[] = {
        {"answered after the close", false, false},
        {"answered after a new dialog opened", false, true},
        {"queued, then the dialog closed", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PickerFixture f;
        pickerDialogOpened(f.app.picker);
        pickImportItems(f.app, PickKind::files);
        if (row.answer_before_close) f.dialog.answer({"/home/a.txt"});
        pickerDialogClosed(f.app.picker);
        if (row.reopen) pickerDialogOpened(f.app.picker);
        if (!row.answer_before_close) f.dialog.answer({"/home/a.txt"});
        EXPECT_TRUE(f.take().empty());
    }
}

TEST(FilePicker, NothingIsShownWithoutAnOpenImportDialog) {
    PickerFixture f;
    pickImportItems(f.app, PickKind::files);
    EXPECT_TRUE(f.dialog.shown.empty());
}

// The dialog's thread may answer when the application state, the window
// and the picker are gone; it finds the queue and wakes nothing.
TEST(FilePicker, AnAnswerAfterTheStateIsGoneIsHarmless) {
    ScriptedDialog dialog;
    {
        PickerFixture f;
        f.app.picker.ops = dialog.ops();
        pickerDialogOpened(f.app.picker);
        pickImportItems(f.app, PickKind::folders);
    }
    dialog.answer({"/home"});
}

TEST(FilePicker, WithoutADialogBackendAToastSaysSo) {
    PickerFixture f;
    f.dialog.failure = "File dialog driver unsupported";
    test::LogCapture log;
    pickerDialogOpened(f.app.picker);
    pickImportItems(f.app, PickKind::files);
    EXPECT_EQ(f.wakeCount(), 1);
    EXPECT_TRUE(f.take().empty());
    EXPECT_NE(log.lines.find("file dialog failed: File dialog driver unsupported"), std::string::npos) << log.lines;
    EXPECT_TRUE(vodi::windowBegin(f.win, f.t += 16'000'000));
    {
        std::lock_guard lock(f.win.toasts.mutex);
        ASSERT_EQ(f.win.toasts.entries.size(), 1u);
        EXPECT_EQ(vodi::dataGetSlice(f.win.toasts.entries[0].id, "_message"), "The file dialog could not be opened.");
    }
    EXPECT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
}

// ---- SDL's dialog on a real X server ------------------------------------------------------

// What a child process got from SDL's dialog of one kind, one line per
// taken item ("folder " or "file " and the path); the arguments zenity was
// called with are left in `<record>.<kind>`. The child leaves with _exit:
// SDL's zenity dialog never releases its thread's record, which the leak
// check at a normal exit would report.
void pickInChild(const std::string& display, const std::string& bin, const std::string& record,
                 const std::string& report) {
    ::setenv("PATH", (bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);  // no portal
    std::string out;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        out = std::string("SDL_Init: ") + SDL_GetError();
    } else {
        PickerFixture f;
        f.app.picker.ops = sdlPickerOps();
        pickerDialogOpened(f.app.picker);
        for (PickKind kind : {PickKind::files, PickKind::folders}) {
            const char* name = kind == PickKind::files ? "files" : "folders";
            int before = f.wakeCount();
            pickImportItems(f.app, kind);
            {
                std::unique_lock guard(f.wakes.lock);
                if (!f.wakes.changed.wait_for(guard, std::chrono::seconds(30), [&] { return f.wakes.wakes > before; }))
                    out += std::string(name) + ": no answer\n";
            }
            for (const PickedItem& item : f.take()) out += (item.is_dir ? "folder " : "file ") + item.path + "\n";
            std::rename(record.c_str(), (record + "." + name).c_str());
        }
    }
    std::ofstream(report) << out;
    ::_exit(0);
}

TEST(FilePickerXvfb, SdlRunsZenityAndItsAnswerArrives) {
    if (!test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    test::TempDir bin;
    test::TempDir disk;
    const std::string record = bin.path + "/calls";
    const std::string report = bin.path + "/report";
    const std::string file = disk.path + "/report 2024.pdf";
    const std::string folder = disk.path + "/Scans";
    test::writeFile(file, "x");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Records every call's arguments, one per line (SDL asks for the version
    // first); answers a folder for a folder dialog and a file otherwise.
    const std::string zenity = bin.path + "/zenity";
    std::ofstream(zenity) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << record << "'\n"
                          << "case \"$1\" in --version) echo 3.44.0; exit 0;; esac\n"
                          << "for a in \"$@\"; do [ \"$a\" = --directory ] && { echo '" << folder
                          << "'; exit 0; }; done\n"
                          << "echo '" << file << "'\n";
    ASSERT_EQ(chmod(zenity.c_str(), 0700), 0);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) pickInChild(server.display, bin.path, record, report);
    const std::optional<int> status = test::waitChild(pid, test::kXChildLimit);
    ASSERT_TRUE(status) << "the picking child did not end within " << test::kXChildLimit.count() << " s";
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    EXPECT_EQ(test::readFile(report), "file " + file + "\nfolder " + folder + "\n");
    struct Row {
        const char* kind;
        bool directory;  // SDL asked for a folder dialog
    } rows[] = {{"files", false}, {"folders", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        std::string calls = test::readFile(record + "." + row.kind);
        EXPECT_NE(calls.find("--file-selection\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find("--multiple\n"), std::string::npos) << calls;
        EXPECT_EQ(calls.find("--directory\n") != std::string::npos, row.directory) << calls;
    }
}

}  // namespace
}  // namespace ridaz
