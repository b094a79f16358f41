/*
 * Turns the shell's preferences and pending metadata edits into JSON text and back, and moves that
 * text between disk and AppState. Parsing works on text alone and fills a ParsedGuiSettings, so
 * AppState is touched after the whole text has been accepted. At start-up the bytes are read,
 * parsed, and then merged: entries are appended to pending_meta, values replace app.settings with
 * the interval clamped. A file that is too long or does not parse is renamed first and the
 * defaults stay. Saving collects pointers to entries from both pending_meta and the vault's
 * pendingQueue, builds the full text in memory and then replaces the file.
 */
#include "app/shell/GuiSettings.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <new>

#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz {

namespace {

// The position is the number a file may use for the preference: 0 is system, 1 light, 2 dark.
// Reordering this array would change what existing numeric files mean.
constexpr ThemePref kThemePrefs[] = {ThemePref::system, ThemePref::light, ThemePref::dark};

// A whole number written as a JSON number or as a string of decimal digits.
Result<std::uint64_t> wholeNumber(JsonRef value) {
    if (jsonKind(value) != JsonKind::string) return jsonAsUint(value);
    std::string_view text = RIDAZ_TRY(jsonAsText(value));
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole string has to be digits: "10s" stops at the "s" and leaves end short of the text's
    // end, and a number beyond 64 bits sets ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return fail(Error::UnexpectedToken);
    return number;
}

// One item that does not read fails the whole list, and through parsePendingMeta the entry that
// holds it.
Result<std::vector<std::string>> byteStringList(JsonRef value) {
    std::vector<std::string> list;
    for (JsonMember item : RIDAZ_TRY(jsonItems(value))) list.push_back(RIDAZ_TRY(jsonAsBytes(item.value)));
    return list;
}

// The path of gui.json, none without an absolute home folder.
std::optional<std::string> guiSettingsPath(const Environment& env) {
    auto dir = ridazDir(env);
    if (!dir) return std::nullopt;
    return pathJoin(*dir, kGuiSettingsFileName);
}

}  // namespace

std::string_view themePrefName(ThemePref pref) {
    switch (pref) {
        case ThemePref::system: return "system";
        case ThemePref::light: return "light";
        case ThemePref::dark: return "dark";
    }
    // Reached when pref holds a value outside the three enumerators, for instance one cast from a
    // bad integer.
    fatal("themePrefName: theme preference out of range");
}

Result<ThemePref> parseThemePref(JsonRef value) {
    // A string that matches no name is not refused yet: it falls through to wholeNumber, so "2" in
    // quotes still gives dark, while "blue" fails there and 3 fails the range check.
    if (jsonKind(value) == JsonKind::string) {
        std::string_view text = RIDAZ_TRY(jsonAsText(value));
        for (ThemePref pref : kThemePrefs)
            if (text == themePrefName(pref)) return pref;
    }
    auto number = wholeNumber(value);
    if (number && *number < std::size(kThemePrefs)) return kThemePrefs[*number];
    return fail(Error::UnexpectedToken);
}

Result<PendingMeta> parsePendingMeta(JsonRef value) {
    PendingMeta entry;
    for (JsonMember member : RIDAZ_TRY(jsonMembers(value))) {
        if (member.key == "rel")
            entry.rel = RIDAZ_TRY(jsonAsBytes(member.value));
        else if (member.key == "is_dir")
            entry.is_dir = RIDAZ_TRY(jsonAsBool(member.value));
        else if (member.key == "description")
            entry.description = RIDAZ_TRY(jsonAsBytes(member.value));
        else if (member.key == "tags")
            entry.tags = RIDAZ_TRY(byteStringList(member.value));
    }
    // Presence is checked on the object itself, because a default entry looks the same whether
    // `rel` was absent or an empty string, and `is_dir` absent or false.
    if (!jsonFind(value, "rel") || !jsonFind(value, "is_dir")) return fail(Error::MissingField);
    return entry;
}

Result<ParsedGuiSettings> parseGuiSettings(std::string_view text) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(text));
    ParsedGuiSettings parsed;
    GuiSettings& v = parsed.values;
    // Members with other names are passed over and absent ones keep their defaults, but a known
    // member of the wrong kind fails the whole text.
    for (JsonMember member : RIDAZ_TRY(jsonMembers(jsonRoot(doc)))) {
        if (member.key == "auto_sync") v.auto_sync = RIDAZ_TRY(jsonAsBool(member.value));
        if (member.key == "show_dotfiles") v.show_dotfiles = RIDAZ_TRY(jsonAsBool(member.value));
        if (member.key == "wizard_offered") v.wizard_offered = RIDAZ_TRY(jsonAsBool(member.value));
        if (member.key == "intro_offered") v.intro_offered = RIDAZ_TRY(jsonAsBool(member.value));
        if (member.key == "theme_pref") v.theme_pref = RIDAZ_TRY(parseThemePref(member.value));
        if (member.key == "auto_sync_interval_s") {
            std::uint64_t seconds = RIDAZ_TRY(wholeNumber(member.value));
            // Checked before the narrowing cast, which would otherwise turn 4294967296 into 0. The
            // running range of the interval is applied later, in readGuiSettings.
            if (seconds > UINT32_MAX) return fail(Error::UnexpectedToken);
            v.auto_sync_interval_s = static_cast<std::uint32_t>(seconds);
        }
        if (member.key == "pending_meta") {
            // One damaged entry costs that entry, not the user's whole import.
            for (JsonMember item : RIDAZ_TRY(jsonItems(member.value))) {
                // The result is held rather than passed through RIDAZ_TRY, which would return the
                // entry's error for the whole file.
                auto entry = parsePendingMeta(item.value);
                if (entry)
                    parsed.entries.push_back(std::move(*entry));
                else
                    ++parsed.skipped_entries;
            }
        }
    }
    return parsed;
}

PendingMeta makePendingMeta(std::string_view rel, bool is_dir, std::string_view description,
                            const std::vector<std::string>& tags) {
    PendingMeta entry;
    entry.rel.assign(rel);
    entry.is_dir = is_dir;
    entry.description.assign(description);
    entry.tags = tags;
    return entry;
}

// An entry's `done` flag is not written, so the caller has to leave out applied entries
// beforehand. The pointers must be non-null and stay valid during the call.
std::string writeGuiSettingsJson(const GuiSettings& values, const std::vector<const PendingMeta*>& entries) {
    JsonWriter w;
    w.style = JsonStyle::itemLines;
    jsonObjectBegin(w);
    jsonKey(w, "auto_sync");
    jsonBool(w, values.auto_sync);
    jsonKey(w, "auto_sync_interval_s");
    jsonUint(w, values.auto_sync_interval_s);
    jsonKey(w, "show_dotfiles");
    jsonBool(w, values.show_dotfiles);
    jsonKey(w, "theme_pref");
    jsonString(w, themePrefName(values.theme_pref));
    jsonKey(w, "wizard_offered");
    jsonBool(w, values.wizard_offered);
    jsonKey(w, "intro_offered");
    jsonBool(w, values.intro_offered);
    jsonKey(w, "pending_meta");
    jsonArrayBegin(w);
    for (const PendingMeta* entry : entries) {
        jsonObjectBegin(w);
        jsonKey(w, "rel");
        jsonString(w, entry->rel);
        jsonKey(w, "is_dir");
        jsonBool(w, entry->is_dir);
        jsonKey(w, "description");
        jsonString(w, entry->description);
        jsonKey(w, "tags");
        jsonArrayBegin(w);
        for (const std::string& tag : entry->tags) jsonString(w, tag);
        jsonArrayEnd(w);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    // `out` is a member of a local, which a plain return would copy; the move hands over the
    // buffer.
    return std::move(w.out);
}

std::uint32_t clampAutoSyncInterval(std::uint64_t seconds) {
    if (seconds < kAutoSyncIntervalMin) return kAutoSyncIntervalMin;
    if (seconds > kAutoSyncIntervalMax) return kAutoSyncIntervalMax;
    // Both bounds have been checked, so the cast cannot lose bits: 5 has become 10, 1000 has
    // become 300, and 45 passes unchanged.
    return static_cast<std::uint32_t>(seconds);
}

std::optional<std::string> keepFileAside(const std::string& path) {
    for (int n = 0; n < 1000; ++n) {
        // For gui.json, n = 0 gives gui.json.corrupt, n = 1 gives gui.json.corrupt.1, and the last
        // try is gui.json.corrupt.999.
        std::string aside = path + ".corrupt" + (n == 0 ? std::string() : "." + std::to_string(n));
        // A hard link never replaces an existing name, so an earlier damaged
        // file kept aside is never lost to a later one.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        // The name is taken, so the next number is tried; any other link error leads to the rename
        // below.
        if (errno == EEXIST) continue;
        // File systems without hard links: a rename onto a name seen free.
        if (::access(aside.c_str(), F_OK) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        // A failed rename ends the search, since the name was seen free and another number is not
        // tried.
        return std::nullopt;
    }
    return std::nullopt;
}

void readGuiSettings(AppState& app) {
    auto path = guiSettingsPath(app.vault.env);
    if (!path) return;
    auto text = readFileLimited(*path, kGuiSettingsReadLimit);
    if (!text) {
        // Other read errors, a missing file among them, leave the disk as it is.
        if (text.error() == Error::StreamTooLong) (void)keepFileAside(*path);
        return;
    }
    // Declared outside the try block so it outlives it; the initial error is a placeholder that
    // the assignment below overwrites.
    Result<ParsedGuiSettings> parsed = fail(Error::OutOfMemory);
    try {
        parsed = parseGuiSettings(*text);
    } catch (const std::bad_alloc&) {
        return;  // the file may be fine; it stays where it is
    }
    if (!parsed) {
        (void)keepFileAside(*path);
        return;
    }
    // Room for all entries is taken at once, so when this succeeds the appends below need no
    // reallocation.
    try {
        app.pending_meta.reserve(app.pending_meta.size() + parsed->entries.size());
    } catch (const std::bad_alloc&) {
        // Appending one by one below may still take some of them.
    }
    for (PendingMeta& entry : parsed->entries) {
        try {
            app.pending_meta.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            continue;
        }
    }
    app.settings = parsed->values;
    // parseGuiSettings accepts any 32-bit interval, so a stored 0 becomes 10 here.
    app.settings.auto_sync_interval_s = clampAutoSyncInterval(parsed->values.auto_sync_interval_s);
}

void saveGuiSettings(AppState& app) {
    auto dir = ridazDir(app.vault.env);
    if (!dir) return;
    // The folder is created for its owner alone, and the file below likewise with 0600.
    if (!makeDirectories(*dir, 0700)) return;
    try {
        // Pointers into the two lists avoid copying the entries; neither list may grow or shrink
        // until the text is built.
        std::vector<const PendingMeta*> entries;
        entries.reserve(app.pending_meta.size() + app.vault.pendingQueue.size());
        for (const PendingMeta& entry : app.pending_meta) entries.push_back(&entry);
        // The workers' list holds entries only from a job's start until its
        // end is taken. A running worker only sets `done`, so the rest of an
        // entry reads safely; while it runs every entry is written, as an
        // entry applied twice is harmless and one lost is not.
        const bool held = jobRunning(app.vault.sync.job) || jobRunning(app.vault.apply.job);
        // `held` is tested first, so `done` is not read at all while a worker may be setting it.
        for (const PendingMeta& entry : app.vault.pendingQueue)
            if (held || !entry.done) entries.push_back(&entry);
        // The text is complete before the file is replaced, so running out of memory here leaves
        // the previous file in place.
        std::string text = writeGuiSettingsJson(app.settings, entries);
        (void)replaceFile(pathJoin(*dir, kGuiSettingsFileName), text, 0600);
    } catch (const std::bad_alloc&) {
        // Nothing is written; the values stay in effect in memory.
    }
}

}  // namespace ridaz
