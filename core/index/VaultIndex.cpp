/*
 * Converts the vault index between its in-memory record and JSON, and looks up or moves documents
 * inside it. Parsing goes down from the root object to one small reader per record type, and the
 * first error met below ends the whole parse, so a caller never gets a half-read index. Writing
 * mirrors it key by key: a field added to one side needs the other, or it is lost at the next
 * save. Place lookups compare folders in a collapsed form, and moves build on that lookup to
 * detect an occupied destination.
 */
#include "core/index/VaultIndex.hpp"

#include <limits>

#include "core/foundation/Json.hpp"
#include "core/storage/SealedEnvelope.hpp"

namespace ridaz {

namespace {

// A string member that may be missing; null is a wrong type here.
Result<std::string> bytesOr(JsonRef object, std::string_view key, std::string_view fallback) {
    std::optional<JsonRef> value = jsonFind(object, key);
    if (!value) return std::string(fallback);
    return jsonAsBytes(*value);
}

// The fallback stands in only for a missing key; a value that is there but is not a boolean
// returns its error instead.
Result<bool> boolOr(JsonRef object, std::string_view key, bool fallback) {
    std::optional<JsonRef> value = jsonFind(object, key);
    if (!value) return fallback;
    return jsonAsBool(*value);
}

// An array of strings that may be missing (then empty); null is a wrong type.
Result<std::vector<std::string>> stringListOr(JsonRef object, std::string_view key) {
    // Order and repeats are kept as they stand in the JSON. One element that is not a string fails
    // the whole list.
    std::vector<std::string> list;
    std::optional<JsonRef> value = jsonFind(object, key);
    if (!value) return list;
    JsonChildren items = RIDAZ_TRY(jsonItems(*value));
    for (JsonMember item : items) list.push_back(RIDAZ_TRY(jsonAsBytes(item.value)));
    return list;
}

// The last four members (description, tags, content_tokens, favorited) may be missing, so a
// document without them still loads, with empty values and no favorite flag.
Result<DocEntry> readDoc(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    DocEntry doc;
    doc.filename = RIDAZ_TRY(jsonRequiredBytes(object, "filename"));
    doc.folder = RIDAZ_TRY(jsonRequiredBytes(object, "folder"));
    doc.blob_hash = RIDAZ_TRY(jsonRequiredBytes(object, "blob_hash"));
    doc.wrapped_key = RIDAZ_TRY(jsonRequiredBytes(object, "wrapped_key"));
    doc.previous_id = RIDAZ_TRY(jsonOptionalBytes(object, "previous_id"));
    JsonRef size = RIDAZ_TRY(jsonRequired(object, "size_bytes"));
    doc.size_bytes = RIDAZ_TRY(jsonAsUint(size));
    doc.filed_at = RIDAZ_TRY(jsonRequiredInt(object, "filed_at"));
    doc.plaintext_sha256 = RIDAZ_TRY(jsonRequiredBytes(object, "plaintext_sha256"));
    doc.description = RIDAZ_TRY(bytesOr(object, "description", ""));
    doc.tags = RIDAZ_TRY(stringListOr(object, "tags"));
    doc.content_tokens = RIDAZ_TRY(stringListOr(object, "content_tokens"));
    doc.favorited = RIDAZ_TRY(boolOr(object, "favorited", false));
    return doc;
}

// Both members may be missing: {} reads as a folder without tags that is no favorite.
Result<FolderEntry> readFolder(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    FolderEntry folder;
    folder.tags = RIDAZ_TRY(stringListOr(object, "tags"));
    folder.favorited = RIDAZ_TRY(boolOr(object, "favorited", false));
    return folder;
}

// An entry is an object, not a bare string: {"query":"tax"} is read, "tax" alone is
// UnexpectedToken.
Result<SavedSearch> readSavedSearch(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    SavedSearch search;
    search.query = RIDAZ_TRY(jsonRequiredBytes(object, "query"));
    return search;
}

Result<RecoveryKeyEntry> readRecoveryKey(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    RecoveryKeyEntry entry;
    entry.phrase = RIDAZ_TRY(jsonRequiredBytes(object, "phrase"));
    entry.recovery_id = RIDAZ_TRY(jsonRequiredBytes(object, "recovery_id"));
    // A record without a creation time still loads; it keeps the default 0 and is written back
    // with that 0.
    if (std::optional<JsonRef> created = jsonFind(object, "created_at"))
        entry.created_at = RIDAZ_TRY(jsonAsInt(*created));
    return entry;
}

// An empty list still writes its brackets, so the key before it always has a value.
void writeStringList(JsonWriter& w, const std::vector<std::string>& list) {
    jsonArrayBegin(w);
    for (const std::string& item : list) jsonString(w, item);
    jsonArrayEnd(w);
}

// The order of the keys is part of the output: changing it changes the bytes of an unchanged
// index. The reader finds members by name and does not depend on it.
void writeDoc(JsonWriter& w, const DocEntry& doc) {
    jsonObjectBegin(w);
    jsonKey(w, "filename");
    jsonString(w, doc.filename);
    jsonKey(w, "folder");
    jsonString(w, doc.folder);
    jsonKey(w, "blob_hash");
    jsonString(w, doc.blob_hash);
    jsonKey(w, "wrapped_key");
    jsonString(w, doc.wrapped_key);
    jsonKey(w, "previous_id");
    jsonOptionalString(w, doc.previous_id);
    jsonKey(w, "size_bytes");
    jsonUint(w, doc.size_bytes);
    jsonKey(w, "filed_at");
    jsonInt(w, doc.filed_at);
    jsonKey(w, "plaintext_sha256");
    jsonString(w, doc.plaintext_sha256);
    jsonKey(w, "description");
    jsonString(w, doc.description);
    jsonKey(w, "tags");
    writeStringList(w, doc.tags);
    jsonKey(w, "content_tokens");
    writeStringList(w, doc.content_tokens);
    jsonKey(w, "favorited");
    jsonBool(w, doc.favorited);
    jsonObjectEnd(w);
}

}  // namespace

// Only the id is drawn here; version 1, updated_at 0 and the empty maps, lists and seeds come from
// the member defaults. When no id can be drawn the error is returned and there is no index.
Result<VaultIndex> newVaultIndex(const RandomSource& random) {
    VaultIndex index;
    index.vault_id = RIDAZ_TRY(randomHexId(random));
    return index;
}

Result<VaultIndex> parseVaultIndex(std::string_view json) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(json));
    // The parsed text holds the sharing seeds; its buffer is not left behind,
    // whichever way the reading ends.
    struct WipeOnExit {
        // Holds a reference, and is declared right after the parse so that each return below runs
        // it while the document is still alive. Whatever the index keeps must therefore be a copy,
        // not a view into the parsed text.
        JsonDocument& doc;
        ~WipeOnExit() { jsonWipe(doc); }
    } wipeOnExit{doc};
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);

    VaultIndex index;
    if (std::optional<JsonRef> version = jsonFind(root, "version")) {
        std::uint64_t value = RIDAZ_TRY(jsonAsUint(*version));
        // Checked before the narrowing cast, which would turn 4294967296 into version 0.
        if (value > std::numeric_limits<std::uint32_t>::max()) return fail(Error::UnexpectedToken);
        index.version = static_cast<std::uint32_t>(value);
    }
    index.vault_id = RIDAZ_TRY(jsonRequiredBytes(root, "vault_id"));
    index.updated_at = RIDAZ_TRY(jsonRequiredInt(root, "updated_at"));

    // The parser already refused a document id or folder path given twice in
    // one object; insertNew stays as the guard for the map itself.
    if (std::optional<JsonRef> docs = jsonFind(root, "docs")) {
        JsonChildren members = RIDAZ_TRY(jsonMembers(*docs));
        for (JsonMember m : members) {
            DocEntry entry = RIDAZ_TRY(readDoc(m.value));
            // The key is copied because the parsed text is wiped on return.
            if (!index.docs.insertNew(std::string(m.key), std::move(entry)))
                return fail(Error::DuplicateField);
        }
    }
    if (std::optional<JsonRef> folders = jsonFind(root, "folders")) {
        JsonChildren members = RIDAZ_TRY(jsonMembers(*folders));
        for (JsonMember m : members) {
            FolderEntry entry = RIDAZ_TRY(readFolder(m.value));
            if (!index.folders.insertNew(std::string(m.key), std::move(entry)))
                return fail(Error::DuplicateField);
        }
    }
    if (std::optional<JsonRef> searches = jsonFind(root, "saved_searches")) {
        JsonChildren items = RIDAZ_TRY(jsonItems(*searches));
        for (JsonMember item : items) index.saved_searches.push_back(RIDAZ_TRY(readSavedSearch(item.value)));
    }
    if (std::optional<JsonRef> keys = jsonFind(root, "recovery_keys")) {
        JsonChildren items = RIDAZ_TRY(jsonItems(*keys));
        for (JsonMember item : items) index.recovery_keys.push_back(RIDAZ_TRY(readRecoveryKey(item.value)));
    }
    // A missing seed reads as "", the same value the writer puts for a vault without one, so both
    // forms load alike.
    index.share_secret_key = secretFrom(RIDAZ_TRY(bytesOr(root, "share_secret_key", "")));
    index.identity_seed = secretFrom(RIDAZ_TRY(bytesOr(root, "identity_seed", "")));
    return index;
}

// Writes the record as it stands: updated_at is not refreshed here, so an edit has to set it
// beforehand.
std::string serializeVaultIndex(const VaultIndex& index) {
    JsonWriter w;
    w.style = JsonStyle::compact;
    jsonObjectBegin(w);
    jsonKey(w, "version");
    jsonUint(w, index.version);
    jsonKey(w, "vault_id");
    jsonString(w, index.vault_id);
    jsonKey(w, "updated_at");
    jsonInt(w, index.updated_at);

    jsonKey(w, "docs");
    jsonObjectBegin(w);
    // Walking in insertion order lets the order survive a save and a load, and findDocByPath picks
    // its first match by that order.
    for (const auto& entry : index.docs) {
        jsonKey(w, entry.key);
        writeDoc(w, entry.value);
    }
    jsonObjectEnd(w);

    jsonKey(w, "folders");
    jsonObjectBegin(w);
    for (const auto& entry : index.folders) {
        jsonKey(w, entry.key);
        jsonObjectBegin(w);
        jsonKey(w, "tags");
        writeStringList(w, entry.value.tags);
        jsonKey(w, "favorited");
        jsonBool(w, entry.value.favorited);
        jsonObjectEnd(w);
    }
    jsonObjectEnd(w);

    jsonKey(w, "saved_searches");
    jsonArrayBegin(w);
    for (const SavedSearch& search : index.saved_searches) {
        jsonObjectBegin(w);
        jsonKey(w, "query");
        jsonString(w, search.query);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);

    jsonKey(w, "recovery_keys");
    jsonArrayBegin(w);
    for (const RecoveryKeyEntry& key : index.recovery_keys) {
        jsonObjectBegin(w);
        jsonKey(w, "phrase");
        jsonString(w, key.phrase);
        jsonKey(w, "recovery_id");
        jsonString(w, key.recovery_id);
        jsonKey(w, "created_at");
        jsonInt(w, key.created_at);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);

    jsonKey(w, "share_secret_key");
    // From here the output holds the seeds as plain text, outside the SecretString members that
    // wipe themselves; wiping the returned string falls to the caller.
    jsonString(w, index.share_secret_key.view());
    jsonKey(w, "identity_seed");
    jsonString(w, index.identity_seed.view());
    jsonObjectEnd(w);
    // A member of a local is not moved by a plain return; without the move the text, secrets
    // included, would be copied.
    return std::move(w.out);
}

std::optional<DocEntry> findDocById(const OrderedMap<DocEntry>& docs, std::string_view id) {
    const DocEntry* doc = docs.find(id);
    if (!doc) return std::nullopt;
    return *doc;
}

namespace {

// A folder as the vault folder lays it out: runs of "/" collapsed, a
// trailing "/" dropped. A leading "/" is kept: such a folder is never laid out.
bool plainFolder(std::string_view folder) {
    // Lets the usual folder skip the rebuilding below: "" and "a/b" are plain, while "a//b",
    // "Letters/" and "/" are not.
    return folder.find("//") == std::string_view::npos && !folder.ends_with('/');
}

// Drops each "/" that follows another one: "a//b/" becomes "a/b/", then loses its last "/" and
// gives "a/b".
std::string laidOutFolder(std::string_view folder) {
    std::string out;
    for (char c : folder)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    // The size test keeps a lone "/", so "/" and "//" both give "/" and do not become the top
    // level "".
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::optional<std::string> findDocByPath(const VaultIndex& index, std::string_view folder,
                                         std::string_view filename) {
    // Laid out once, before the scan, so that each document is compared with the same form.
    const std::string wanted = plainFolder(folder) ? std::string(folder) : laidOutFolder(folder);
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        if (doc.filename != filename) continue;
        // A plain folder that differs from the wanted one cannot match, as laying it out would not
        // change it; only the others, such as "a//b" against "a/b", are rebuilt.
        if (doc.folder == wanted || (!plainFolder(doc.folder) && laidOutFolder(doc.folder) == wanted))
            return entry.key;
    }
    return std::nullopt;
}

Status moveDoc(VaultIndex& index, std::string_view id, std::string_view newFolder,
               std::string_view newFilename, bool replace) {
    // Looked up before anything changes, so a refusal leaves the index untouched. When the holder
    // is the document itself, as when only the spelling of its folder changes, the place counts as
    // free.
    std::optional<std::string> holder = findDocByPath(index, newFolder, newFilename);
    if (holder && *holder != id) {
        if (!replace) return fail(Error::DestinationOccupied);
        index.docs.erase(*holder);
    }
    // Looked up after the erase, so that no change to the map comes between finding the entry and
    // writing to it.
    if (DocEntry* doc = index.docs.find(id)) {
        // The folder is stored as given, not laid out; later lookups still find it because they
        // compare the laid-out forms. The id, blob and key stay the same.
        doc->folder = std::string(newFolder);
        doc->filename = std::string(newFilename);
    }
    return {};
}

std::string docRelPath(const DocEntry& doc) {
    // Without the test a document at the top would get a leading "/": "/a.pdf" instead of "a.pdf".
    return doc.folder.empty() ? doc.filename : doc.folder + "/" + doc.filename;
}

}  // namespace ridaz
