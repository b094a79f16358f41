// The application's one state record: created once at start-up, read and
// written every frame by the GUI thread, and handed to the worker threads.
//
// Contents, in the order a reader needs them:
//   1. the small enumerations the screens switch on (ThemePref, Screen, ModalKind)
//   2. the text fields, the registration screen's form record (RegState)
//      and the open modal (Modal), whose payloads hold such fields
//   3. GuiSettings and AppState itself: process services, the vault's slice
//      (VaultState: the session, the config, the index snapshot and the
//      vault workers' slots), the GUI settings, screens and requests, the
//      browser's adopted index, bookkeeping, and the account job slots
//   4. the predicates every screen shares (one answer to "is the index
//      adopted?") and the release routines
//
// Ownership rules that keep workers and the GUI apart:
//   - The index the index worker loads is an immutable shared snapshot
//     (`vault.index`); the browser keeps its own adopted copy and edits that.
//   - Records a running job writes (the registration slot, the new device's
//     link state, share results, the incoming list) live here, outside the
//     screen and modal records that the GUI replaces while a job runs.
//   - Destroying the record tells waiting jobs to give up and joins every
//     thread before any member goes.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "account/AccountChanges.hpp"
#include "account/AccountSecret.hpp"
#include "account/LinkWorkers.hpp"
#include "account/RegistrationWorker.hpp"
#include "account/ShareWorkers.hpp"
#include "account/SharingKeyStep.hpp"
#include "app/shell/records/BrowserListingState.hpp"
#include "app/shell/records/BrowserRequests.hpp"
#include "app/shell/records/FilePickerState.hpp"
#include "app/shell/records/FolderWizardState.hpp"
#include "app/shell/records/ImportState.hpp"
#include "app/shell/records/MetaEditorState.hpp"
#include "app/shell/records/MovePickerState.hpp"
#include "app/shell/records/OpModalState.hpp"
#include "app/shell/records/ShareModalState.hpp"
#include "app/shell/records/TableRow.hpp"
#include "app/shell/records/UnlockState.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"
#include "core/index/MetadataEdits.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {
struct Window;
}

namespace ridaz {

// ---- 1. Enumerations --------------------------------------------------------------------

// Which palette the user wants; "system" follows the desktop's setting.
enum class ThemePref : std::uint8_t { system = 0, light = 1, dark = 2 };

// The full-window screen.
enum class Screen : std::uint8_t { browsing = 0, registration = 1, intro = 2, wizard_offer = 3, folder_wizard = 4 };

// The one modal that can be open; absent in AppState::modal means none.
enum class ModalKind : std::uint8_t {
    settings = 0,
    plan = 1,
    meta_editor = 2,
    move_picker = 3,
    operation = 4,
    link_approval = 5,
    share = 6,
    shared_with_me = 7,
};

// Which job the metadata slot runs, recorded when it starts: its end is
// collected by this, not by whichever modal happens to be open then.
enum class MetaJobKind : std::uint8_t { none = 0, meta_save = 1, share_send = 2, shared_fetch = 3 };

// The settings window's tabs, in the order of its tab strip.
enum class SettingsTab : std::uint8_t { general = 0, sync = 1, account = 2, security = 3, devices = 4 };

inline constexpr std::size_t kSecretWordsSize = 108;     // the Account Secret's 12 words
inline constexpr std::size_t kRecoveryPhraseSize = 107;  // one recovery key's phrase, without a zero byte
inline constexpr std::size_t kShownRecoveryKeys = 8;     // the settings window lists at most these

// ---- 2. Registration form ------------------------------------------------------------

inline constexpr std::size_t kTextFieldSize = 256;     // most text fields of the screens
inline constexpr std::size_t kUsernameFieldSize = 128;  // user names

template <std::size_t N>
using TextField = std::array<char, N>;  // text up to the first zero byte, or all of it

// The text of a fixed-size field, borrowed from it.
template <std::size_t N>
std::string_view fieldView(const TextField<N>& field) {
    std::string_view all(field.data(), N);
    return all.substr(0, all.find('\0'));
}

// Puts `text` into a field, cut to leave room for a zero byte; the rest is zeroed.
template <std::size_t N>
void fieldSet(TextField<N>& field, std::string_view text) {
    field.fill('\0');
    text = text.substr(0, N - 1);
    std::copy(text.begin(), text.end(), field.begin());
}

// A field that holds a secret (a typed link code, an account's username and
// the like): its bytes are overwritten with zeros when it goes, whichever
// way the record holding it goes. An assignment overwrites every byte, so
// nothing of the old text stays behind either.
template <std::size_t N>
struct SecretField {
    TextField<N> text{};
    SecretField() = default;
    SecretField(const SecretField&) = default;
    SecretField& operator=(const SecretField&) = default;
    ~SecretField() { secureZero(text.data(), N); }
};

enum class RegPhase : std::uint8_t { form = 0, result = 1, link_code = 2, link_finish = 3 };

// The registration screen's form. What its jobs deliver lives in the
// registration slot and the new device's link state, not here.
struct RegState {
    std::string message;  // the red line: a check's sentence or a failed job's
    RegPhase phase = RegPhase::form;
    RegistrationForm mode = RegistrationForm::create;
    bool busy = false;  // a job of this screen runs in the registration slot
    TextField<kTextFieldSize> passphrase{};
    TextField<kTextFieldSize> confirm{};
    TextField<kTextFieldSize> email{};
    TextField<kTextFieldSize> phone{};
    TextField<kTextFieldSize> invite_code{};
    TextField<kTextFieldSize> device_name{};  // the host name at start-up
    TextField<kUsernameFieldSize> username{};
    TextField<kTextFieldSize> words{};  // the Account Secret (log in) or a recovery key (recover)
    TextField<kUsernameFieldSize> new_username{};
    AccountSecret new_secret{};
    bool saved_confirmed = false;
};

// The link approval's payload: the code the person typed and, from the
// start of the approval job, the account it hands over. The typed code, the
// username and the secret zero themselves with the record.
struct LinkApprovalState {
    std::string message;  // the red line: a check's sentence or the worker's
    std::uint64_t username_len = 0;
    SecretField<kTextFieldSize> code;
    bool busy = false;  // the approval job runs
    SecretField<kUsernameFieldSize> username;
    AccountSecret secret{};
};

// The open modal. Each modal's own fields join this record with its screen.
struct Modal {
    // Not an aggregate: `Modal{kind}` opens one with every modal's own
    // fields at their defaults.
    Modal(ModalKind k = ModalKind::settings) : kind(k) {}
    ModalKind kind = ModalKind::settings;
    OpModalState op;  // the operation modal's own fields
    // The metadata editor's and the move picker's fields, present while
    // `kind` is theirs.
    std::optional<MetaEditorState> meta_editor;
    std::optional<MovePickerState> move_picker;
    // The sharing modals' fields, present while `kind` is theirs.
    std::optional<ShareModalState> share;
    std::optional<SharedModalState> shared;
    std::optional<LinkApprovalState> link_approval;  // present while `kind` is link_approval
};

// ---- 3. The application state ------------------------------------------------------------

// The signed-in account's texts as the settings window shows them, copied
// from config.json when the window opens.
struct AccountDetails {
    std::string username;
    std::string user_id;
    std::string email;
    std::string phone;
    std::string device_label;
    std::string device_id;
    bool has_access_token = false;
    bool has_account_secret = false;
};

inline constexpr std::uint32_t kAutoSyncIntervalMin = 10;  // seconds
inline constexpr std::uint32_t kAutoSyncIntervalMax = 300;

// A failed index load is tried again after this delay, doubled after every
// further failure up to the cap; a success resets it.
inline constexpr std::int64_t kIndexRetryFirstNs = 2'000'000'000;
inline constexpr std::int64_t kIndexRetryMaxNs = 300'000'000'000;

// The preferences gui.json keeps; a change is saved at once (saveGuiSettings).
struct GuiSettings {
    bool auto_sync = true;  // auto-sync passes run on a timer
    std::uint32_t auto_sync_interval_s = kAutoSyncIntervalMin;
    bool show_dotfiles = false;  // the browser lists names that begin with "."
    ThemePref theme_pref = ThemePref::system;
    bool wizard_offered = false;  // the folder wizard has been offered
    bool intro_offered = false;   // the first-run intro has been shown
};

struct AppState {
    AppState() = default;
    AppState(const AppState&) = delete;  // workers hold its address
    AppState& operator=(const AppState&) = delete;
    ~AppState();  // sets every cancel flag, then joins every thread

    // Process services.
    vodi::Window* window = nullptr;  // workers hand it to refresh
    std::string current_folder;      // absolute; the folder the browser shows

    // The vault's slice: env, vault path, config, session, index snapshot,
    // held plan, scan cache, the workers' pending-metadata list
    // (`vault.pendingQueue`, the meta work list) and the vault workers' slots
    // (index, sync, apply, tag operation, metadata and sharing, favourites).
    VaultState vault;
    ShareKeyState share_keys;  // the index worker's share-key step works on it

    // Persisted in gui.json: the preferences and the pending metadata edits.
    GuiSettings settings;
    std::vector<PendingMeta> pending_meta;  // never marked done; the import adds to it

    // Screens and requests.
    Screen screen = Screen::browsing;
    RegState reg;  // the registration screen's state while `screen` is registration
    FolderWizardState wizard;  // the folder wizard's answers while `screen` is folder_wizard
    std::optional<Modal> modal;
    bool settings_just_opened = false;
    bool drop_hover = false;
    // The status box's height as last drawn (0 while none is drawn): the
    // sidebar leaves that much room under its last row.
    float status_box_height = 0;
    // One-shot requests, each cleared when the frame takes it.
    bool import_requested = false;
    bool scan_requested = false;
    bool sync_requested = false;
    bool quit_requested = false;
    bool setup_folders_requested = false;
    bool reg_submit_requested = false;  // Create account, Log in, Recover account
    bool reg_leave_requested = false;   // Finish of the result step; Cancel of the link steps
    bool link_start_requested = false;  // Show code of the link's first step
    bool link_finish_requested = false; // the link's finishing step
    // The plan modal's requests, taken by the action tail after the scan.
    bool apply_requested = false;      // "Apply"
    bool apply_ack_requested = false;  // "Done" or "Close" once the apply job ended
    // The operation modal's buttons, taken by the action tail.
    bool op_confirm_requested = false;
    bool op_cancel_requested = false;
    std::optional<AccountDetails> account_details;  // loaded while the settings window is open

    // The settings window: its tab, its forms and what they ask of the
    // action tail. The window only edits these and raises the requests; the
    // account jobs' steps take them. Typed passphrases, the shown Account
    // Secret and the shown recovery phrases are zeroed, not only marked
    // absent, once the window is no longer the open modal.
    SettingsTab settings_tab = SettingsTab::general;  // kept while closed: reopens on the last tab
    bool contact_editing = false;
    bool contact_save_requested = false;
    bool contact_save_running = false;  // holds Sync Now, auto-sync and Apply back
    TextField<kTextFieldSize> contact_email{};
    TextField<kTextFieldSize> contact_phone{};
    std::string contact_message;  // empty: none
    TextField<kSecretWordsSize> secret_words{};
    std::size_t secret_words_length = 0;
    bool secret_shown = false;
    bool show_secret_requested = false;
    bool passphrase_form_open = false;
    bool passphrase_changed = false;
    bool passphrase_change_requested = false;
    bool passphrase_change_running = false;
    TextField<kTextFieldSize> new_passphrase{};
    TextField<kTextFieldSize> confirm_passphrase{};
    std::string passphrase_message;  // empty: none
    std::array<TextField<kRecoveryPhraseSize>, kShownRecoveryKeys> recovery_phrases{};
    std::array<std::size_t, kShownRecoveryKeys> recovery_phrase_lengths{};
    std::uint64_t recovery_phrase_count = 0;
    bool recovery_shown = false;
    bool recovery_show_requested = false;
    bool recovery_rotate_requested = false;
    bool recovery_rotate_running = false;
    std::uint64_t recovery_keys_in_index = 0;  // set when an index is adopted and after a rotation
    std::string recovery_message;  // empty: none
    bool link_approve_open_requested = false;  // "Link a device"

    // The link approval dialog's buttons, taken by the action tail.
    bool link_approve_requested = false;         // "Approve"
    bool link_approve_cancel_requested = false;  // "Cancel"

    // The browser's adopted index: its own copy of the snapshot, which the
    // views edit optimistically (favourites, folder renames) until the next
    // load replaces it. Read it only where indexAdopted() holds.
    std::optional<VaultIndex> adopted_index;
    std::vector<std::string> favorite_folders;  // paths of favourite folders, index order
    std::vector<std::string> favorite_docs;     // vault-relative paths of favourite documents
    std::set<std::string, std::less<>> selection;  // vault-relative paths; looked up by view
    BrowserListing browser;                     // the listing and the adopted index's views

    // What the browser's views recorded for the action tail, and the state
    // their tables keep across frames.
    TextField<kTextFieldSize> search_text{};           // the search box
    std::optional<BrowserCommand> browser_command;     // the last navigation request of the frame
    std::optional<FavoriteChange> favorite_change;
    std::optional<OpRequest> op_request;               // taken by the operation modal
    std::optional<std::string> move_target;            // absolute; taken by the move picker
    std::optional<std::string> meta_editor_target;     // vault-relative; taken by the metadata editor
    std::optional<std::string> folder_tags_target;     // vault-relative; taken by the folder tag editor
    bool shared_requested = false;                     // the sidebar's "Shared with me"
    // The metadata editor and the move picker: the All files view's
    // selection targets (taken like the single ones), the requests of
    // their buttons, the file "Share…" hands to the share modal, and the
    // import location the picker chose (vault-relative) for the import
    // dialog to take.
    std::optional<std::vector<std::string>> tag_selection_target;   // vault-relative
    std::optional<std::vector<std::string>> move_selection_target;  // absolute
    bool meta_cancel_requested = false;
    bool meta_share_requested = false;
    std::optional<ShareFileRequest> share_file_request;
    std::optional<MoveRequest> move_request;
    std::optional<std::string> import_location_chosen;
    // The sharing modals' buttons, taken by the action tail.
    bool share_send_requested = false;
    bool share_close_requested = false;
    bool shared_close_requested = false;
    TableState table;
    std::array<float, 5> main_widths{};                // the main table's column widths
    std::uint64_t main_widths_marker = 0;              // 4 once main_widths are set
    // The main pane's rows, rebuilt in every frame and emptied when the pane
    // is drawn: only the memory is kept, so a large folder does not allocate
    // its rows afresh each frame.
    std::vector<TableRow> main_rows;
    // The All files view's column widths, worked out anew every frame, and
    // its rows, built when the listing or the index views change and kept
    // while they do not: they borrow from both, and a frame at rest over ten
    // thousand documents must not build them again. `af_rows_for` says what
    // they were built from, `af_listed` holds their vault-relative paths
    // (for the selection's count), `af_rows_built` counts the builds. Its
    // selection bar sets the bulk targets above.
    std::array<float, 7> af_widths{};
    std::vector<TableRow> af_rows;
    std::optional<ListingStamp> af_rows_for;
    std::unordered_set<std::string_view> af_listed;
    std::uint64_t af_rows_built = 0;
    // Opens a document in place of the system's default application when
    // set; tests record what would have opened.
    std::function<void(std::string_view)> opener;

    // The system's open dialogs for the import, and what they answered.
    FilePicker picker;
    // The import dialog while it is open, and what it asks of the action tail.
    std::optional<ImportState> import_state;
    ImportRequests import_requests;

    // Bookkeeping.
    std::int64_t last_auto_sync_ns = 0;        // frame time of the last auto-sync attempt
    std::int64_t last_listing_refresh_ns = 0;  // frame time of the last automatic listing refresh
    bool sync_end_handled = true;
    bool index_adopted = false;
    bool meta_job_collected = true;
    MetaJobKind meta_job_kind = MetaJobKind::none;  // the job meta_job_collected waits for
    bool sync_menu_visible = true;
    // The part of the window below the menu bar, as the bar left it this
    // frame: the modal windows are kept in it, so the bar, which stands
    // above them, covers none of them. None before the bar is first drawn.
    std::optional<vodi::Rect> modal_room;
    std::int64_t index_retry_delay_ns = 0;  // 0: no failed load since the last success
    std::int64_t index_retry_at_ns = 0;     // when the failed load is tried again
    std::deque<FavEdit> fav_queue;          // edits waiting for the favourites job
    std::optional<FavEdit> fav_request;     // the edit the favourites job works on
    std::optional<std::string> fav_error;   // the last failed favourite edit

    // The unlock screen: the last attempt's sentence (a constant, empty when
    // none) and the passphrase entry, zeroed once the vault is open.
    std::string_view unlock_error;
    TextField<kTextFieldSize> unlock_passphrase{};
    // Cost of the key derivations of the unlock and the account jobs; tests
    // make it cheap.
    Argon2Params key_cost = kKeyDerivationCost;
    // The session's tokens: the earliest wall-clock time of the next refresh,
    // and whether the last failed index load or sync had its refresh.
    std::int64_t token_retry_at_ms = 0;
    // The status box's index and sync lines as the last frame drew them:
    // timed work between frames asks for a frame only when they changed.
    std::string drawn_status;
    bool token_refreshed_for_failure = false;
    std::int64_t token_refresh_started_ms = 0;  // wall clock when the last refresh went out

    // Set at quit: the link jobs' clocks run out, so their waits end at once.
    std::atomic<std::uint8_t> quitting{0};
    std::atomic<std::int64_t> quit_clock_readings{0};  // the link clocks' readings since quit began

    // What the account jobs write besides their slots.
    NewDeviceLink new_device_link;
    bool link_present = false;  // new_device_link holds a started session (the GUI's own flag)
    ShareDialogResult share_result;
    IncomingShareList incoming_shares;
    // What a registration, log-in or recovery job opened for the GUI to
    // make the session, written before the job's status.
    std::optional<OpenedSession> reg_opened;

    // The account job slots.
    RegistrationSlot registration_job;
    AccountChangeSlot contact_job;
    AccountChangeSlot password_job;
    RecoverySlot recovery_job;
    WorkerJob approve_job;
    UnlockSlot unlock_job;
    WorkerJob token_job;  // the session's token refresh
};

// ---- 4. Shared predicates and release routines ----------------------------------------------

inline bool sessionOpen(const AppState& app) { return app.vault.session.has_value(); }

// The one answer to "is the index loaded and taken into the browser?": the
// search, the menus, the settings, the recovery keys and auto-sync all ask it.
inline bool indexAdopted(const AppState& app) { return app.index_adopted && app.adopted_index.has_value(); }

// Whether a slot's job runs now (status read with acquire order).
inline bool jobRunning(const WorkerJob& job) { return jobStatus(job) == JobStatus::running; }

inline void clearAccountDetails(AppState& app) { app.account_details.reset(); }

// Closes the modal when it is of `kind`; another modal stays open. The
// editors, the move picker and the operation modal close through it.
inline void closeModalOf(AppState& app, ModalKind kind) {
    if (app.modal && app.modal->kind == kind) app.modal.reset();
}

// Whether the open modal may not be replaced now: it waits for a job that
// reports into it (the share modal while it shares, the link approval
// while it approves).
bool modalBusy(const AppState& app);

// Opens `modal` in place of the open one, whose secrets go with it. Refused
// (false, nothing changes) while the open modal is busy.
bool openModal(AppState& app, Modal modal);

// Empties the selection; the set's keys go with it.
void clearSelection(AppState& app);

// Overwrites the new device's link (key material, the account it delivered,
// the vault key) with zeros and marks it absent. Only while no link job runs.
void discardLink(AppState& app);

// When the registration screen shows: overwrites its passphrase, phrase
// and secret fields and the link with zeros, then resets the whole record
// and returns to browsing. Any other screen is left as it is.
void wipeRegistrationSecrets(AppState& app);

}  // namespace ridaz
