// `make screenshots`: runs the program on the X display named by DISPLAY
// (Xvfb in the make target) through scripted journeys and writes one PNG per
// screen into the folder given as the only argument. Each journey starts
// from a fresh home and vault folder, so the pictures show what a newcomer
// sees; the account screens talk to a throw-away development server, whose
// accounts are gone with the run.
#include <array>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "account/AccountSecret.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/modals/ImportDialog.hpp"
#include "app/modals/LinkApproveDialog.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/network/ApiClient.hpp"
#include "core/search/SearchIndex.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/app/support/ShareAccounts.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::test {
namespace {

struct Shot {
    const char* file;
    const char* what;
    std::function<void(Journey&)> journey;
    std::function<void(const std::string& home)> prepare;  // the home folder before the start; none: left empty
    bool server = false;  // the program talks to the development server
    std::optional<vodi::Size> size = std::nullopt;  // the picture's window; none: 980 x 660 (980 x 780 with the server)
};

// Besides the picture's own, every journey runs in a small and a large
// window, where only the layout is checked.
constexpr vodi::Size kCheckedSizes[] = {{800, 500}, {1280, 800}};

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
    j.check(app.reg.phase == RegPhase::result && j.find("TextLayout", secretToWords(app.reg.new_secret, buffer)),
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

// What All files adds: a type longer than its column and a folder longer
// than the Location column's first width.
const ShotDoc kAllFilesDocs[] = {
    {"Incoming/docs-import", "bash.copyright", "", {}, false, 1'746'000'000'000},
    {"Incoming/docs-import", "zlib1g.copyright", "", {}, false, 1'746'100'000'000},
};

void writeDocs(const std::string& home, std::span<const ShotDoc> docs) {
    const std::filesystem::path vault = std::filesystem::path(home) / "Ridaz";
    for (const ShotDoc& doc : docs) {
        const std::filesystem::path path = vault / doc.folder / doc.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << std::string(2'000 + 3'517 * std::string_view(doc.name).size(), 'x');
    }
}

// A device that holds an account, with the plain copies of the documents
// and an empty folder beside them.
void writeVaultFiles(const std::string& home) {
    writeLockedDevice(home);
    writeDocs(home, kShotDocs);
    std::filesystem::create_directories(std::filesystem::path(home) / "Ridaz" / "Letters");
}

void writeAllFilesVault(const std::string& home) {
    writeVaultFiles(home);
    writeDocs(home, kAllFilesDocs);
}

// Opens the vault offline and hands the frame an index as the index job
// would have loaded it, with its search index, so adoption, the listing and
// the status box take their usual way.
void openShotVault(Journey& j, ThemePref theme, std::span<const ShotDoc> extra = {}) {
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
    std::vector<ShotDoc> docs(std::begin(kShotDocs), std::end(kShotDocs));
    docs.insert(docs.end(), extra.begin(), extra.end());
    for (const ShotDoc& doc : docs) {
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

// 300 new files in the vault folder's Incoming folder.
void writeManyNewFiles(const std::string& home) {
    const std::filesystem::path incoming = std::filesystem::path(home) / "Ridaz" / "Incoming";
    std::filesystem::create_directories(incoming);
    for (int i = 0; i < 300; ++i) std::ofstream(incoming / ("scan " + std::to_string(1000 + i) + ".pdf")) << i;
}

// The plan of a scan that found 300 new files: the rows scroll, the buttons
// stay in the window.
void planOfManyFiles(Journey& j) {
    AppState& app = browsingWithoutServer(j);
    app.scan_requested = true;
    j.frames(6);
    j.check(app.modal && app.modal->kind == ModalKind::plan && app.vault.plan && app.vault.plan->rows.size() == 300,
            "the plan of 300 rows open");
    j.check(j.find("Button", "Apply") != nullptr && j.find("Button", "Close") != nullptr, "its buttons");
}

// The plan of 300 new files while Apply pushes row 41: the bottom row says
// how the window is left, the list ends above it.
void planOfManyDuringApply(Journey& j) {
    planOfManyFiles(j);
    AppState& app = j.app();
    if (!app.vault.plan) return;
    app.vault.apply.total = app.vault.plan->rows.size();
    app.vault.apply.progress.store(41, std::memory_order_release);
    app.vault.apply.job.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
    j.frames(3);
    j.check(j.find("Label", "Applying 41/300…") != nullptr, "the apply's progress");
    j.check(j.find("Label", "This window can be closed once Apply ends.") != nullptr, "how the window is left");
    const vodi::ProbeWidget* frame = j.find("FloatingWindow");
    // The plan's list, not the browser's table behind the window.
    const vodi::ProbeWidget* list = nullptr;
    for (const vodi::ProbeWidget& w : j.lastFrame())
        if (frame && w.kind == "ScrollContainer" && vodi::probeInside(w, frame->rect)) list = &w;
    j.check(frame && list && list->rect.y + list->rect.h <= frame->rect.y + frame->rect.h - 16,
            "the list ends clear of the window's bottom edge");
}

// The settings window opened as "Preferences…" opens it, on `tab`, with the
// size it opened with kept on every other tab.
void settingsOn(Journey& j, SettingsTab tab, std::string_view shows) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    app.recovery_keys_in_index = 2;
    app.settings_tab = SettingsTab::general;
    j.check(openModal(app, Modal{ModalKind::settings}), "the settings window opens");
    app.settings_just_opened = true;
    j.frames(4);
    auto width = [&] {
        const vodi::ProbeWidget* w = j.find("FloatingWindow");
        return w ? w->rect : vodi::RectPhysical{};
    };
    const vodi::RectPhysical opened = width();
    // Set as a tab's button sets it: the menu bar shows a "Sync" too.
    const std::pair<SettingsTab, const char*> tabs[] = {{SettingsTab::sync, "Sync"},
                                                        {SettingsTab::account, "Account"},
                                                        {SettingsTab::security, "Security"},
                                                        {SettingsTab::devices, "Devices"},
                                                        {SettingsTab::general, "General"}};
    for (const auto& [each, label] : tabs) {
        app.settings_tab = each;
        j.frames(4);
        const vodi::RectPhysical now = width();
        j.check(now.w == opened.w && now.h == opened.h,
                std::string("the window keeps its size on ") + label + ": " + std::to_string(now.w) + " x " +
                    std::to_string(now.h) + " for " + std::to_string(opened.w) + " x " + std::to_string(opened.h));
    }
    app.settings_tab = tab;
    j.frames(4);
    j.check(j.find("Label", shows) != nullptr || j.find("TextLayout", shows) != nullptr,
            "the tab shows " + std::string(shows));
}

void settingsGeneral(Journey& j) { settingsOn(j, SettingsTab::general, "Show hidden files (dotfiles)"); }
void settingsDevices(Journey& j) { settingsOn(j, SettingsTab::devices, "Link a device"); }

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

// All files with two files selected, so the selection bar shows. A type too
// long for its column ends in "…" (a text cut without one is a layout
// fault), and the Location column shows a folder on one line where the
// window leaves it room.
void allFiles(Journey& j) {
    openShotVault(j, ThemePref::light, kAllFilesDocs);
    AppState& app = j.app();
    app.browser_command = BrowserCommand{BrowserCommandKind::all_files, 0, {}};
    j.frames(3);
    app.selection.insert("Lease 2025.pdf");
    app.selection.insert("Electricity March.pdf");
    j.frames(6);
    j.check(app.browser.source == BrowserSource::all_files && j.find("Label", "2 selected") != nullptr,
            "All files with its selection bar");
    // A type cut short keeps at least its first letters before the "…".
    const std::string_view ellipsis = "…";
    std::size_t types = 0;
    for (const vodi::ProbeWidget& w : j.lastFrame()) {
        const std::string_view text = w.text;
        const bool cut = text.size() > ellipsis.size() + 1 && text.ends_with(ellipsis) &&
                         std::string_view("COPYRIGHT").starts_with(text.substr(0, text.size() - ellipsis.size()));
        if (w.kind != "Label" || !text.starts_with("CO")) continue;
        if (text == "COPYRIGHT" || cut) ++types;
        else if (std::string_view("COPYRIGHT").starts_with(text))
            j.check(false, "the type \"" + w.text + "\" whole or with \"…\"");
    }
    j.check(types == std::size(kAllFilesDocs), "the long types shown");
    if (j.window().rect.w >= 1200)
        j.check(j.find("Label", "Incoming/docs-import") != nullptr, "the folder Incoming/docs-import on one line");
}

// The signed-in device's "Link a device" dialog over the browser, a code
// typed as a person would read it off the new device.
void linkApprove(Journey& j) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    app.link_approve_open_requested = true;
    j.frames(2);
    LinkApprovalState* dialog = openLinkApproval(app);
    j.check(dialog != nullptr, "the link approval dialog open");
    if (!dialog) return;
    fieldSet(dialog->code.text, "7305-harbor-violin-mango");
    j.frames(6);
    j.check(j.find("Label", "Link a device") != nullptr && j.find("Label", "Approve") != nullptr,
            "the dialog with its buttons");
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

// The import dialog after five files were picked: the list, the tags and
// "Import" in the window.
void importFiveFiles(Journey& j) {
    openShotVault(j, ThemePref::light);
    AppState& app = j.app();
    openImportState(app);
    j.frames(4);  // the dialog as it opens, with "No items selected."
    const std::string desktop = std::filesystem::path(app.vault.vaultPath).parent_path().string() + "/Desktop";
    for (const char* name : {"lease 2024.pdf", "bank statement.pdf", "insurance.pdf", "payslip.pdf", "receipt.pdf"})
        importAddItem(app, desktop + "/" + name, false);
    j.frames(6);
    j.check(j.find("Button", "Import") != nullptr && j.find("Label", "receipt.pdf") != nullptr,
            "the dialog with five files and its button");
}

// The files of the five-file import.
void writeFiveImportFiles(const std::string& home) {
    writeVaultFiles(home);
    std::filesystem::create_directories(home + "/Desktop");
    for (const char* name : {"lease 2024.pdf", "bank statement.pdf", "insurance.pdf", "payslip.pdf", "receipt.pdf"})
        std::ofstream(home + "/Desktop/" + name) << name;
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

// The sharing accounts of the share picture, made on the run's server when
// its home is prepared; each run (one per window size) makes its own pair.
TestDevice shareOwner;
std::string shareRecipient;
int shareRuns = 0;

// An account with a filed document, and a second account with published
// sharing keys to share it with.
void writeSharingAccount(const std::string& home) {
    const std::string suffix = shareRuns++ == 0 ? std::string() : std::to_string(shareRuns);
    shareRecipient = "jonas" + suffix;
    Result<TestDevice> owner = devServerAddAccount(shotServer, "maya" + suffix);
    Result<TestDevice> recipient = devServerAddAccount(shotServer, shareRecipient);
    if (!owner || !recipient) return;
    shareOwner = *owner;
    (void)writeAccountConfig(home, shareOwner, "maya" + suffix);
    (void)publishShareKeys(shotServer, *recipient);
    (void)fileDocumentOnServer(shotServer, shareOwner, "Contracts", "Lease 2025.pdf");
}

// The share modal's result: the new share's id and its safety number.
void shareResult(Journey& j) {
    if (!browseWithServerIndex(j, shotServer, shareOwner)) return;
    if (shareThroughEditor(j, "Contracts/Lease 2025.pdf", shareRecipient)) j.frames(4);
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

// What a person could not use or read in the last frame, one line each:
// an action button outside the window or cut by an edge that does not
// scroll, a sentence running past its column or the window.
std::vector<std::string> layoutFaults(const std::vector<vodi::ProbeWidget>& frame, vodi::Size size) {
    const vodi::RectPhysical window{0, 0, size.w, size.h};
    // The scroll container whose clip the widget was drawn under: what that
    // clip cuts can be scrolled into view, as long as the container itself
    // lies in the window.
    auto scroller = [&](const vodi::ProbeWidget& w) -> const vodi::ProbeWidget* {
        for (const vodi::ProbeWidget& c : frame)
            if (c.kind == "ScrollContainer" && w.clip.x + 1 >= c.rect.x && w.clip.y + 1 >= c.rect.y &&
                w.clip.x + w.clip.w <= c.rect.x + c.rect.w + 1 && w.clip.y + w.clip.h <= c.rect.y + c.rect.h + 1)
                return &c;
        return nullptr;
    };
    auto seen = [](const vodi::ProbeWidget& w) {
        return std::min(w.rect.x + w.rect.w, w.clip.x + w.clip.w) > std::max(w.rect.x, w.clip.x) &&
               std::min(w.rect.y + w.rect.h, w.clip.y + w.clip.h) > std::max(w.rect.y, w.clip.y);
    };
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const vodi::ProbeWidget& w = frame[i];
        if (w.kind == "Button") {
            // Its text is that of the label drawn in it.
            std::string text = w.text;
            for (std::size_t k = i + 1; k < frame.size() && text.empty(); ++k)
                if (frame[k].kind == "Label" && vodi::probeInside(frame[k], w.rect)) text = frame[k].text;
            if (const vodi::ProbeWidget* c = scroller(w)) {
                if (!vodi::probeInside(*c, window, 1.0f))
                    faults.push_back("button \"" + text + "\" in a list that reaches outside the window");
            } else if (!vodi::probeInside(w, window)) {
                faults.push_back("button \"" + text + "\" outside the window");
            } else if (seen(w) && !vodi::probeSeenWhole(w)) {
                faults.push_back("button \"" + text + "\" cut by an edge");
            }
        } else if ((w.kind == "Label" || w.kind == "TextLayout") && vodi::probeCutAcross(w)) {
            faults.push_back("text cut: \"" + w.text + "\"");
        }
    }
    return faults;
}

int takeShots(const std::string& folder) {
    const Shot shots[] = {
        {"first-start.png", "first start, no account yet", firstStart, {}},
        {"unlock.png", "the unlock dialog after a wrong passphrase", unlockDialog, writeLockedDevice},
        {"folder-wizard.png", "the folder wizard with its preview", folderWizard, writeLockedDevice},
        {"registration-result.png", "a new account's Account Secret and recovery keys", registrationResult, {}, true},
        {"link-code.png", "the link code on a new device", linkCode, {}, true},
        {"scan-plan.png", "the scan's plan while Apply runs", planDuringApply, writeNewFiles},
        {"scan-plan-300.png", "the plan of 300 new files in a small window", planOfManyFiles, writeManyNewFiles,
         false, vodi::Size{800, 500}},
        {"scan-plan-300-applying.png", "the plan of 300 new files while Apply runs, in a small window",
         planOfManyDuringApply, writeManyNewFiles, false, vodi::Size{800, 500}},
        {"browser.png", "the browser with its sidebar, tag pills and status box", browserLight, writeVaultFiles},
        {"browser-dark.png", "the browser in the dark look", browserDark, writeVaultFiles},
        {"search.png", "search results for a tag's name", searchResults, writeVaultFiles},
        {"metadata-editor.png", "the metadata editor of one file", metadataEditor, writeNewFiles},
        {"menu.png", "the menu bar with the application menu open", appMenu, writeLockedDevice},
        {"all-files.png", "All files with two files selected", allFiles, writeAllFilesVault},
        {"import.png", "the import dialog over the browser", importDialog, writeImportFiles},
        {"import-five.png", "the import dialog with five files in a small window", importFiveFiles,
         writeFiveImportFiles, false, vodi::Size{800, 500}},
        {"drop-overlay.png", "files dragged over the browser", dropOverlay, writeVaultFiles},
        {"share-result.png", "a file shared, with its safety number", shareResult, writeSharingAccount, true},
        {"settings-security.png", "the settings window's Security tab", settingsSecurity, writeDeviceWithSecret},
        {"settings-general.png", "the settings window's General tab", settingsGeneral, writeDeviceWithSecret},
        {"settings-devices.png", "the settings window's Devices tab", settingsDevices, writeDeviceWithSecret},
        {"link-approve.png", "the link approval dialog with a code typed", linkApprove, writeVaultFiles},
    };
    TempDir serverData;
    if (!devServerStart(shotServer, serverData.path + "/server")) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    int failed = 0;
    for (const Shot& shot : shots) {
        // The picture's own size first (its PNG is written), then the checked ones.
        vodi::Size picture = shot.size.value_or(shot.server ? vodi::Size{980, 780} : vodi::Size{980, 660});
        std::vector<vodi::Size> sizes{picture};
        for (vodi::Size size : kCheckedSizes)
            if (size.w != picture.w || size.h != picture.h) sizes.push_back(size);
        for (std::size_t n = 0; n < sizes.size(); ++n) {
            const vodi::Size size = sizes[n];
            TempDir home;
            if (shot.prepare) shot.prepare(home.path);
            ProgramRun run;
            run.home = home.path;
            run.vault = home.path + "/Ridaz";
            run.offscreen = false;
            run.size = size;
            if (shot.server) {
                run.server_url = shotServer.baseUrl();
                run.ca_file = shotServer.certPath();
            }
            const std::string path = folder + "/" + shot.file;
            ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
                shot.journey(j);
                for (const std::string& fault : layoutFaults(j.lastFrame(), size)) j.check(false, fault);
                if (n == 0) j.screenshot(path);
            });
            std::vector<std::string> failures = reportFailures(outcome);
            if (outcome.status != 0 || !failures.empty()) ++failed;
            const std::string where = n == 0 ? path : "  at " + std::to_string(static_cast<int>(size.w)) + "x" +
                                                          std::to_string(static_cast<int>(size.h));
            std::printf("%s: %s (%s)\n", where.c_str(), shot.what,
                        failures.empty() ? (n == 0 ? "written" : "checked") : "FAILED");
            for (const std::string& line : failures) std::printf("  %s\n", line.c_str());
            // Each run forks: a line still buffered would be printed again by every child.
            std::fflush(stdout);
        }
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
