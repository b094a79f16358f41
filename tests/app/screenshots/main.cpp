// `make screenshots`: runs the program on the X display named by DISPLAY
// (Xvfb in the make target) through scripted journeys and writes one PNG per
// screen into the folder given as the only argument. Each journey starts
// from a fresh home and vault folder, so the pictures show what a newcomer
// sees; the account screens talk to a throw-away development server, whose
// accounts are gone with the run. Later screens add their journeys here.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/AccountSecret.hpp"
#include "app/AppState.hpp"
#include "app/ImportDialog.hpp"
#include "app/UnlockJob.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/network/ApiClient.hpp"
#include "core/search/SearchIndex.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/app/ProgramAccount.hpp"
#include "tests/app/ProgramHarness.hpp"
#include "tests/app/ShareAccounts.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

struct Shot {
    const char* file;
    const char* what;
    std::function<void(Journey&)> journey;
    std::function<void(const std::string& home)> prepare;  // the home folder before the start; none: left empty
    bool server = false;  // the program talks to the development server
};

// The run's throw-away server, for the journeys that register or link.
DevServer shotServer;

// Cheap key derivations: the pictures are the same, the run much shorter.
constexpr Argon2Params kShotCost{1, 256, 4};

// The first start on a machine without an account.
void firstStart(Journey& j) {
    j.frames(3);
    j.check(j.app().screen == Screen::registration, "the first start shows the registration screen");
}

// A device that holds an account: its config.json names the user, so the
// vault starts locked.
void writeLockedDevice(const std::string& home) {
    FakeEnvironment vars{{"VOVIR_IRUR", home}};
    Config config;
    config.user = Config::User{"acct-1", "brave jolly otter", std::nullopt, std::nullopt, std::nullopt};
    config.device = Config::Device{};
    config.device->device_guid = "device-1";
    (void)saveConfig(vars.env(), config);
}

// The locked screen after a wrong passphrase.
void unlockDialog(Journey& j) {
    j.frames(3);
    AppState& app = j.app();
    j.check(app.screen == Screen::browsing && !sessionOpen(app), "a locked device");
    app.unlock_error = kUnlockWrongPassphrase;
    fieldSet(app.unlock_passphrase, "plum orchard");
    j.frames(3);
    j.check(j.find("Label", "Unlock vault") != nullptr, "the unlock dialog");
}

// An open vault whose client points at a closed local port: for screens
// that need a session but must not talk to a server.
void openOfflineSession(AppState& app) {
    Session& session = app.vault.session.emplace();
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = apiClientInit("http://127.0.0.1:9", std::nullopt, "offline").value();
}

// The folder wizard's first section with some answers and their preview.
// The vault is opened here directly, without a server: nothing in the
// journey talks to one.
void folderWizard(Journey& j) {
    j.frames(3);
    AppState& app = j.app();
    app.settings.auto_sync = false;
    app.settings.intro_offered = app.settings.wizard_offered = true;
    openOfflineSession(app);
    app.setup_folders_requested = true;
    j.frames(2);
    FolderWizardState& answers = j.app().wizard;
    answers.housing = HousingAnswer::rent;
    fieldSet(answers.home, "12 Elm St");
    answers.partner = true;
    fieldSet(answers.partner_names, "Sam");
    answers.pets = true;
    fieldSet(answers.pet_names, "Rex, Tom");
    answers.business = true;
    fieldSet(answers.business_names, "Acme Design");
    answers.banking = true;
    fieldSet(answers.bank, "First Bank");
    j.frames(3);
    j.check(j.app().screen == Screen::folder_wizard, "the folder wizard shows");
    j.check(j.find("Label", "Directory preview") != nullptr && j.find("Label", "Rex/") != nullptr,
            "the preview lists the answers' folders");
}

// A new account's result step: the 12 words of its Account Secret and its
// recovery keys.
void registrationResult(Journey& j) {
    j.frames(3);
    AppState& app = j.app();
    app.key_cost = kShotCost;
    Result<std::string> invite = devServerInvite(shotServer);
    j.check(invite.has_value(), "an invite code");
    fieldSet(app.reg.passphrase, "plum orchard 42 lantern");
    fieldSet(app.reg.confirm, "plum orchard 42 lantern");
    fieldSet(app.reg.invite_code, invite.value_or(""));
    if (!clickFor(j, "Create account", [&] { return app.reg.busy || app.reg.phase == RegPhase::result; })) return;
    j.frameUntil([&] { return !app.reg.busy; }, "the account made", 120'000);
    j.frames(6);  // the card settles at its new height
    std::array<char, kPhraseMaxSize> buffer{};
    j.check(app.reg.phase == RegPhase::result && j.find("Label", secretToWords(app.reg.new_secret, buffer)),
            "the Account Secret shown: " + app.reg.message);
}

// A new device showing its link code while it waits for the other device.
void linkCode(Journey& j) {
    j.frames(3);
    if (showLinkCode(j)) j.frames(6);
}

// A vault folder with files the index does not know yet.
void writeNewFiles(const std::string& home) {
    for (const char* rel : {"Taxes/2024 return.pdf", "Taxes/receipts.zip", "Letters/landlord.txt", "notes.md"}) {
        const std::filesystem::path path = std::filesystem::path(home) / "Ridaz" / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << rel;
    }
}

// The documents of the browser's pictures: path below the vault folder,
// description, tags, favourite flag, filing date.
struct ShotDoc {
    const char* folder;
    const char* name;
    const char* description;
    std::vector<std::string> tags;
    bool favorite;
    std::int64_t filed_at;
};

const ShotDoc kShotDocs[] = {
    {"", "Lease 2025.pdf", "Flat on Elm St, signed in March", {"housing", "contract"}, true, 1'741'000'000'000},
    {"", "Car insurance.pdf", "", {"insurance", "car"}, false, 1'735'000'000'000},
    {"", "Passport scan.png", "Renew before 2027", {"identity"}, true, 1'700'000'000'000},
    {"", "Electricity March.pdf", "", {"bills", "housing"}, false, 1'743'000'000'000},
    {"", "notes.md", "", {}, false, 1'744'000'000'000},
    {"Taxes", "2024 return.pdf", "Filed online, refund expected", {"taxes", "2024"}, false, 1'745'000'000'000},
    {"Taxes", "Receipts 2024.zip", "", {"taxes"}, false, 1'745'100'000'000},
    {"Health", "Vaccination record.pdf", "", {"health"}, false, 1'690'000'000'000},
};

// A device that holds an account, with the plain copies of the documents
// and an empty folder beside them.
void writeVaultFiles(const std::string& home) {
    writeLockedDevice(home);
    const std::filesystem::path vault = std::filesystem::path(home) / "Ridaz";
    for (const ShotDoc& doc : kShotDocs) {
        const std::filesystem::path path = vault / doc.folder / doc.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << std::string(2'000 + 3'517 * std::string_view(doc.name).size(), 'x');
    }
    std::filesystem::create_directories(vault / "Letters");
}

// Opens the vault offline and hands the frame an index as the index job
// would have loaded it, with its search index, so adoption, the listing and
// the status box take their usual way.
void openShotVault(Journey& j, ThemePref theme) {
    j.frames(1);
    AppState& app = j.app();
    app.screen = Screen::browsing;  // no account in config.json: the program starts at registration
    app.settings.auto_sync = false;
    app.settings.intro_offered = app.settings.wizard_offered = true;
    app.settings.theme_pref = theme;
    openOfflineSession(app);
    VaultIndex index;
    index.vault_id = std::string(32, 'a');
    int n = 0;
    for (const ShotDoc& doc : kShotDocs) {
        DocEntry entry;
        entry.folder = doc.folder;
        entry.filename = doc.name;
        entry.description = doc.description;
        entry.tags = doc.tags;
        entry.favorited = doc.favorite;
        entry.filed_at = doc.filed_at;
        entry.size_bytes = 2'000 + 3'517 * std::string_view(doc.name).size();
        (void)index.docs.insertNew(std::string(15, '0') + std::to_string(n++), std::move(entry));
    }
    FolderEntry taxes;
    taxes.tags = {"taxes"};
    taxes.favorited = true;
    (void)index.folders.insertNew("Taxes", std::move(taxes));
    index.saved_searches = {SavedSearch{"insurance"}, SavedSearch{"2024 taxes"}};
    auto bytes = buildSearchIndex(index);
    auto search = bytes ? SearchIndex::load(*bytes) : Result<SearchIndex>(std::unexpected(bytes.error()));
    j.check(search.has_value(), "a search index for the pictures' documents");
    if (search) app.vault.searchIndex = std::make_shared<SearchIndex>(std::move(*search));
    app.vault.index = std::make_shared<const VaultIndex>(std::move(index));
    app.vault.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::done), std::memory_order_release);
    j.frames(8);  // adoption, the listing, the settle frames and the hover fades
    j.check(indexAdopted(app) && !app.browser.listing.empty(), "the vault's index adopted and listed");
}

void browserLight(Journey& j) {
    openShotVault(j, ThemePref::light);
    j.check(j.find("Label", "FAVORITES") != nullptr && j.find("Label", "TAGS") != nullptr, "the sidebar's sections");
}

void browserDark(Journey& j) {
    openShotVault(j, ThemePref::dark);
    j.check(j.find("Label", "TAGS") != nullptr, "the sidebar in the dark look");
}

// Search as the user types it: the query goes through the search box and
// its pause, not straight into the state.
void searchResults(Journey& j) {
    openShotVault(j, ThemePref::light);
    j.click("TextEntry", "");
    j.frames(1);
    j.type("housing");
    j.frames(1);
    j.advance(200'000'000);
    j.frames(6);
    j.check(j.app().browser.source == BrowserSource::search && !j.app().browser.listing.empty(),
            "the search's results listed");
}

// The browser past the first-run screens with an open session that has no
// server behind it and an empty index adopted; auto-sync is off.
AppState& browsingWithoutServer(Journey& j) {
    j.frames(1);
    AppState& app = j.app();
    app.screen = Screen::browsing;
    app.settings.auto_sync = false;
    app.settings.intro_offered = true;
    app.settings.wizard_offered = true;
    openOfflineSession(app);
    app.adopted_index.emplace();
    app.index_adopted = true;
    return app;
}

// The plan modal while Apply pushes the second of the scan's rows. The scan
// is real; the session has no server behind it (its sync head fails, which
// the scan outlives), so the apply job is shown at its second row as the
// slot would stand then.
void planDuringApply(Journey& j) {
    AppState& app = browsingWithoutServer(j);
    app.scan_requested = true;
    j.frames(3);
    j.check(app.modal && app.modal->kind == ModalKind::plan && app.vault.plan, "the plan modal open");
    if (!app.vault.plan) return;
    app.vault.apply.total = app.vault.plan->rows.size();
    app.vault.apply.progress.store(1, std::memory_order_release);
    app.vault.apply.job.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
    j.frames(3);
    j.check(j.find("Label", "Applying 1/4…") != nullptr, "the apply's progress");
}

// The metadata editor on a file the index knows, with its description and
// tags. The session has no server behind it: nothing is saved.
void metadataEditor(Journey& j) {
    AppState& app = browsingWithoutServer(j);
    app.browser.doc_meta.insertNew("Taxes/2024 return.pdf",
                                   DocMeta{"Federal return as filed", {"bank", "2024", "taxes"}, 0, false});
    app.meta_editor_target = "Taxes/2024 return.pdf";
    j.frames(6);
    j.check(j.find("Label", "Edit metadata: Taxes/2024 return.pdf") != nullptr, "the metadata editor open");
}

// All files with a filter chip on and two files selected, so the selection
// bar shows.
void allFiles(Journey& j) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    app.browser_command = BrowserCommand{BrowserCommandKind::all_files, 0, {}};
    j.frames(3);
    app.selection.insert("Lease 2025.pdf");
    app.selection.insert("Electricity March.pdf");
    j.frames(6);
    j.check(app.browser.source == BrowserSource::all_files && j.find("Label", "2 selected") != nullptr,
            "All files with its selection bar");
}

// The browser's files, and files outside the vault to be imported.
void writeImportFiles(const std::string& home) {
    writeVaultFiles(home);
    std::filesystem::create_directories(home + "/Desktop/Scans");
    for (const char* name : {"Desktop/lease 2024.pdf", "Desktop/Scans/passport.jpg"})
        std::ofstream(home + "/" + name) << name;
}

// The import dialog over the browser, with a file and a folder listed and
// tags typed.
void importDialog(Journey& j) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    openImportState(app);
    const std::string desktop = std::filesystem::path(app.vault.vaultPath).parent_path().string() + "/Desktop";
    importAddItem(app, desktop + "/lease 2024.pdf", false);
    importAddItem(app, desktop + "/Scans", true);
    fieldSet(app.import_state->tags, "Home, Contracts");
    j.frames(3);
    j.check(j.find("Label", "Tags (comma-separated):") != nullptr, "the import dialog");
}

// The overlay while files are dragged over the browser.
void dropOverlay(Journey& j) {
    openShotVault(j, ThemePref::light);
    j.app().drop_hover = true;
    j.frames(3);
    j.check(j.find("Label", "Drop files to upload") != nullptr, "the drop overlay");
}

// The menu bar over the locked screen with its first menu open: About,
// Preferences and Quit act without a session.
void appMenu(Journey& j) {
    j.frames(3);
    j.click("Label", "Ridaz");
    j.frames(3);
    j.check(j.find("Label", "Quit Ridaz") != nullptr, "the application menu is open");
}

// The sharing account of the share picture, made on the run's server when
// its home is prepared.
TestDevice shareOwner;

// An account with a filed document, and a second account with published
// sharing keys to share it with.
void writeSharingAccount(const std::string& home) {
    Result<TestDevice> owner = devServerAddAccount(shotServer, "maya");
    Result<TestDevice> recipient = devServerAddAccount(shotServer, "jonas");
    if (!owner || !recipient) return;
    shareOwner = *owner;
    (void)writeAccountConfig(home, shareOwner, "maya");
    (void)publishShareKeys(shotServer, *recipient);
    (void)fileDocumentOnServer(shotServer, shareOwner, "Contracts", "Lease 2025.pdf");
}

// The share modal's result: the new share's id and its safety number.
void shareResult(Journey& j) {
    if (!browseWithServerIndex(j, shotServer, shareOwner)) return;
    if (shareThroughEditor(j, "Contracts/Lease 2025.pdf", "jonas")) j.frames(4);
}

// The browser's files on a device whose config.json keeps the Account
// Secret, a device label and a session token, as after a registration.
void writeDeviceWithSecret(const std::string& home) {
    writeVaultFiles(home);
    FakeEnvironment vars{{"VOVIR_IRUR", home}};
    Config config;
    config.user = Config::User{"acct-1", "brave jolly otter", "otter@example.org", std::nullopt,
                               SecretString("00112233445566778899aabbccddeeff")};
    config.device = Config::Device{};
    config.device->device_guid = "device-1";
    config.device->device_label = "kitchen laptop";
    config.device->access_token = SecretString("offline");
    (void)saveConfig(vars.env(), config);
}

// The settings window's Security tab with the Account Secret shown, over
// the browser; the index holds recovery keys, so Show and Rotate are offered.
void settingsSecurity(Journey& j) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    app.recovery_keys_in_index = 2;
    app.settings_tab = SettingsTab::security;
    j.check(openModal(app, Modal{ModalKind::settings}), "the settings window opens");
    app.settings_just_opened = true;
    j.frames(4);
    j.click("Label", "Show Account Secret");
    j.frames(4);
    j.check(app.secret_shown && j.find("Label", "Copy") != nullptr, "the Account Secret shown");
}

int takeShots(const std::string& folder) {
    const Shot shots[] = {
        {"first-start.png", "first start, no account yet", firstStart, {}},
        {"unlock.png", "the unlock dialog after a wrong passphrase", unlockDialog, writeLockedDevice},
        {"folder-wizard.png", "the folder wizard with its preview", folderWizard, writeLockedDevice},
        {"registration-result.png", "a new account's Account Secret and recovery keys", registrationResult, {}, true},
        {"link-code.png", "the link code on a new device", linkCode, {}, true},
        {"scan-plan.png", "the scan's plan while Apply runs", planDuringApply, writeNewFiles},
        {"browser.png", "the browser with its sidebar, tag pills and status box", browserLight, writeVaultFiles},
        {"browser-dark.png", "the browser in the dark look", browserDark, writeVaultFiles},
        {"search.png", "search results for a tag's name", searchResults, writeVaultFiles},
        {"metadata-editor.png", "the metadata editor of one file", metadataEditor, writeNewFiles},
        {"menu.png", "the menu bar with the application menu open", appMenu, writeLockedDevice},
        {"all-files.png", "All files with two files selected", allFiles, writeVaultFiles},
        {"import.png", "the import dialog over the browser", importDialog, writeImportFiles},
        {"drop-overlay.png", "files dragged over the browser", dropOverlay, writeVaultFiles},
        {"share-result.png", "a file shared, with its safety number", shareResult, writeSharingAccount, true},
        {"settings-security.png", "the settings window's Security tab", settingsSecurity, writeDeviceWithSecret},
    };
    TempDir serverData;
    if (!devServerStart(shotServer, serverData.path + "/server")) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    int failed = 0;
    for (const Shot& shot : shots) {
        TempDir home;
        if (shot.prepare) shot.prepare(home.path);
        ProgramRun run;
        run.home = home.path;
        run.vault = home.path + "/Ridaz";
        run.offscreen = false;
        if (shot.server) {
            run.server_url = shotServer.baseUrl();
            run.ca_file = shotServer.certPath();
            run.size = vodi::Size{980, 780};  // the result card whole, within the 800 rows of the screen
        }
        const std::string path = folder + "/" + shot.file;
        ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
            shot.journey(j);
            j.screenshot(path);
        });
        std::vector<std::string> failures = reportFailures(outcome);
        if (outcome.status != 0 || !failures.empty()) ++failed;
        std::printf("%s: %s (%s)\n", path.c_str(), shot.what, failures.empty() ? "written" : "FAILED");
        for (const std::string& line : failures) std::printf("  %s\n", line.c_str());
        // Each run forks: a line still buffered would be printed again by every child.
        std::fflush(stdout);
    }
    devServerStop(shotServer);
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
