/*
 * Exercises the vault index: reading it from JSON and writing it back, finding documents by path
 * or id, moving them, and the ordered map that holds them. The helpers build the same kind of
 * document as a struct or as JSON text, so a test can start from either side. Most tests compare
 * whole indexes or exact text, which makes key order and defaults part of what is checked. The
 * last test hooks the allocator to look for seed bytes in released heap blocks, and that part is
 * built only under the address sanitizer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <type_traits>

#include "core/index/VaultIndex.hpp"

#if defined(__SANITIZE_ADDRESS__)
// One macro covers both ways a compiler announces the address sanitizer. The __has_feature call
// sits in a nested #if because a preprocessor without it could not parse the call on the same line
// as the defined() test.
#define RIDAZ_WATCH_FREES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIDAZ_WATCH_FREES 1
#endif
#endif

#ifdef RIDAZ_WATCH_FREES
// The sanitizer runtime's allocator interface; declared here, since not
// every compiler ships its header.
extern "C" {
// The return value is zero when the hooks could not be installed, which count() below turns into a
// test failure.
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                              void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace ridaz {
namespace {

// The two hashes differ so that a reader or writer that swapped blob_hash and plaintext_sha256
// would show up in a comparison.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kWrapped(144, 'c');

// Fills the fields a document must have and leaves the optional ones, such as previous_id and
// tags, at their defaults.
DocEntry docAt(std::string folder, std::string filename) {
    DocEntry doc;
    doc.filename = std::move(filename);
    doc.folder = std::move(folder);
    doc.blob_hash = kHashA;
    doc.wrapped_key = kWrapped;
    doc.size_bytes = 10;
    doc.filed_at = 1700000000000;
    doc.plaintext_sha256 = kHashB;
    return doc;
}

// The extra text is spliced in just before the closing brace, so it must be empty or begin with a
// comma, as in ,"tags":null.
std::string docJson(std::string_view extra) {
    return std::string(R"({"filename":"a.pdf","folder":"Bills","blob_hash":")") + kHashA +
           R"(","wrapped_key":")" + kWrapped +
           R"(","size_bytes":10,"filed_at":5,"plaintext_sha256":")" + kHashB + "\"" +
           std::string(extra) + "}";
}

// Wraps that document under the id "d1" in an index that has only the two required top-level keys.
std::string indexWithDoc(std::string_view docExtra) {
    return R"({"vault_id":"v","updated_at":1,"docs":{"d1":)" + docJson(docExtra) + "}}";
}

TEST(VaultIndex, MinimalObjectReadsAsVersionOneWithEmptyParts) {
    VaultIndex index = parseVaultIndex(R"({"vault_id":"abc","updated_at":7})").value();
    EXPECT_EQ(index.version, 1u);
    EXPECT_EQ(index.vault_id, "abc");
    EXPECT_EQ(index.updated_at, 7);
    EXPECT_TRUE(index.docs.empty());
    EXPECT_TRUE(index.folders.empty());
    EXPECT_TRUE(index.saved_searches.empty());
    EXPECT_TRUE(index.recovery_keys.empty());
    EXPECT_EQ(index.share_secret_key.view(), "");
    EXPECT_EQ(index.identity_seed.view(), "");
}

// The input leaves out five document keys and the version. The output is compared as one exact
// string, so it fixes the order of keys, the absence of whitespace, and that a missing previous_id
// is written as null instead of being left out.
TEST(VaultIndex, DocWithoutOptionalKeysReadsDefaultsAndWritesAllTwelveKeys) {
    VaultIndex index = parseVaultIndex(indexWithDoc("")).value();
    const DocEntry* doc = index.docs.find("d1");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->previous_id.has_value());
    EXPECT_EQ(doc->description, "");
    EXPECT_TRUE(doc->tags.empty());
    EXPECT_TRUE(doc->content_tokens.empty());
    EXPECT_FALSE(doc->favorited);

    std::string written = serializeVaultIndex(index);
    std::string expectedDoc = R"({"filename":"a.pdf","folder":"Bills","blob_hash":")" + kHashA +
                              R"(","wrapped_key":")" + kWrapped +
                              R"(","previous_id":null,"size_bytes":10,"filed_at":5,"plaintext_sha256":")" +
                              kHashB + R"(","description":"","tags":[],"content_tokens":[],"favorited":false})";
    EXPECT_EQ(written, R"({"version":1,"vault_id":"v","updated_at":1,"docs":{"d1":)" + expectedDoc +
                           R"(},"folders":{},"saved_searches":[],"recovery_keys":[],"share_secret_key":"","identity_seed":""})");
}

TEST(VaultIndex, ReadingErrorsAreNamed) {
    struct Row {
        const char* name;
        std::string json;
        Error expected;
    };
    // Each row breaks one rule of the format. The negative size row rewrites the first "10" in the
    // document text, which is the value of size_bytes because no digits come before it. The
    // version row uses 4294967296, which is 2 to the 32nd and so one more than an unsigned 32-bit
    // number can hold. Repeated keys are refused at the top level and also inside docs and
    // folders.
    const Row rows[] = {
        {"missing vault_id", R"({"updated_at":1})", Error::MissingField},
        {"missing updated_at", R"({"vault_id":"v"})", Error::MissingField},
        {"null description", indexWithDoc(R"(,"description":null)"), Error::UnexpectedToken},
        {"null tags", indexWithDoc(R"(,"tags":null)"), Error::UnexpectedToken},
        {"null favorited", indexWithDoc(R"(,"favorited":null)"), Error::UnexpectedToken},
        {"number as tag", indexWithDoc(R"(,"tags":[1])"), Error::UnexpectedToken},
        {"negative size", R"({"vault_id":"v","updated_at":1,"docs":{"d":)" +
                              docJson("").replace(docJson("").find("10"), 2, "-1") + "}}",
         Error::UnexpectedToken},
        {"doc missing filename", R"({"vault_id":"v","updated_at":1,"docs":{"d":{"folder":""}}})",
         Error::MissingField},
        {"duplicate doc id", R"({"vault_id":"v","updated_at":1,"docs":{"d1":)" + docJson("") +
                                 R"(,"d1":)" + docJson("") + "}}",
         Error::DuplicateField},
        {"duplicate folder path",
         R"({"vault_id":"v","updated_at":1,"folders":{"A":{},"A":{}}})", Error::DuplicateField},
        {"duplicate top-level key", R"({"vault_id":"v","vault_id":"w","updated_at":1})",
         Error::DuplicateField},
        {"version beyond 32 bits", R"({"version":4294967296,"vault_id":"v","updated_at":1})",
         Error::UnexpectedToken},
        {"docs as array", R"({"vault_id":"v","updated_at":1,"docs":[]})", Error::UnexpectedToken},
        {"null share key", R"({"vault_id":"v","updated_at":1,"share_secret_key":null})",
         Error::UnexpectedToken},
        {"saved search without query", R"({"vault_id":"v","updated_at":1,"saved_searches":[{}]})",
         Error::MissingField},
        {"recovery key without phrase",
         R"({"vault_id":"v","updated_at":1,"recovery_keys":[{"recovery_id":"r"}]})", Error::MissingField},
        {"top level not an object", R"([1])", Error::UnexpectedToken},
    };
    for (const Row& row : rows) {
        auto parsed = parseVaultIndex(row.json);
        // Stops the test if a row parses after all, since error() has a meaning only for a failed
        // result.
        ASSERT_FALSE(parsed) << row.name;
        EXPECT_EQ(parsed.error(), row.expected) << row.name;
    }
}

TEST(VaultIndex, PreviousIdNullAndUnknownKeysAreAccepted) {
    // Null is accepted for previous_id, though the table above shows it refused for description,
    // tags and favorited. The unknown key holds a nested object and array, so the reader has to
    // skip a whole value and not just one token.
    VaultIndex index = parseVaultIndex(indexWithDoc(R"(,"previous_id":null,"later":{"x":[1,2]})")).value();
    EXPECT_FALSE(index.docs.find("d1")->previous_id.has_value());
    index = parseVaultIndex(indexWithDoc(R"(,"previous_id":"p1")")).value();
    EXPECT_EQ(index.docs.find("d1")->previous_id, "p1");
}

TEST(VaultIndex, RecoveryKeyWithoutCreatedAtReadsZero) {
    VaultIndex index = parseVaultIndex(
                           R"({"vault_id":"v","updated_at":1,"recovery_keys":[{"phrase":"w","recovery_id":"r"}]})")
                           .value();
    ASSERT_EQ(index.recovery_keys.size(), 1u);
    EXPECT_EQ(index.recovery_keys[0].created_at, 0);
}

TEST(VaultIndex, RoundTripKeepsOrderOfDocsAndFoldersAndEveryField) {
    VaultIndex index;
    index.vault_id = "0123456789abcdef0123456789abcdef";
    index.updated_at = 99;
    // These ids are in neither ascending nor descending order, so a map that sorted its keys would
    // fail the order check below.
    for (const char* id : {"zeta", "alpha", "mid"}) index.docs.put(id, docAt("F", id));
    DocEntry rich = docAt("Tax/2024", "r\xC3\xA9sum\xC3\xA9.pdf");
    rich.previous_id = kHashB;
    rich.description = "line\nbreak\t\"quoted\"";
    rich.tags = {"b", "a"};
    rich.content_tokens = {"invoice", "total"};
    rich.favorited = true;
    index.docs.put("rich", rich);
    // FF and FE never occur in valid UTF-8, so this filename shows that names which are not text
    // still come back from the JSON byte for byte.
    index.docs.put("bad-utf8", docAt("", std::string("\xFF\xFEraw", 5)));
    index.folders.put("Zed", FolderEntry{{"t"}, true});
    index.folders.put("Alpha", FolderEntry{{}, false});
    index.saved_searches = {SavedSearch{"q2"}, SavedSearch{"q1"}};
    index.recovery_keys = {RecoveryKeyEntry{"w1 w2", "rid", 3}};
    index.share_secret_key = SecretString(std::string(64, '1'));
    index.identity_seed = SecretString(std::string(64, '2'));

    std::string written = serializeVaultIndex(index);
    // The first space in the output must be the one inside the recovery phrase, two characters
    // after its start.
    EXPECT_EQ(written.find(' '), written.find("w1 w2") + 2) << "no whitespace outside strings";
    // The description contains a line break, so finding none here also shows that it was escaped.
    EXPECT_EQ(written.find('\n'), std::string::npos);
    VaultIndex back = parseVaultIndex(written).value();
    EXPECT_EQ(back, index);
    // Order is read out separately, so this check does not rely on == taking it into account.
    std::vector<std::string> order;
    for (const auto& entry : back.docs) order.push_back(entry.key);
    EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "mid", "rich", "bad-utf8"}));
    EXPECT_EQ(serializeVaultIndex(back), written);
}

// A folder written "A/" or "A//" by another client is the place "A" in the
// vault folder: a second document there would be a second file at one path.
TEST(VaultIndex, FindDocByPathReturnsFirstInOrderAndMatchesTheFolderAsLaidOut) {
    // Despite its key, "second-added-first" is put in first, and the lookup prefers it to "later"
    // at the same path. Trailing and doubled slashes are ignored on both sides, so the stored
    // "a//b/" answers to "a/b". Letter case still counts, and a leading slash matches nothing.
    VaultIndex index;
    index.docs.put("second-added-first", docAt("A", "x.pdf"));
    index.docs.put("later", docAt("A", "x.pdf"));
    index.docs.put("top", docAt("", "x.pdf"));
    EXPECT_EQ(findDocByPath(index, "A", "x.pdf"), "second-added-first");
    EXPECT_EQ(findDocByPath(index, "", "x.pdf"), "top");
    EXPECT_EQ(findDocByPath(index, "a", "x.pdf"), std::nullopt);
    EXPECT_EQ(findDocByPath(index, "A/", "x.pdf"), "second-added-first");
    EXPECT_EQ(findDocByPath(index, "A//", "x.pdf"), "second-added-first");
    index.docs.put("deep", docAt("a//b/", "y.pdf"));
    EXPECT_EQ(findDocByPath(index, "a/b", "y.pdf"), "deep");
    EXPECT_EQ(findDocByPath(index, "a/b/", "y.pdf"), "deep");
    EXPECT_EQ(findDocByPath(index, "ab", "y.pdf"), std::nullopt);
    EXPECT_EQ(findDocByPath(index, "/a/b", "y.pdf"), std::nullopt) << "a folder that leaves the vault is no place in it";
    EXPECT_EQ(findDocById(index.docs, "later")->folder, "A");
    EXPECT_EQ(findDocById(index.docs, "nope"), std::nullopt);
}

TEST(VaultIndex, MoveDocOntoOccupiedPlace) {
    VaultIndex index;
    index.docs.put("a", docAt("", "a.txt"));
    index.docs.put("b", docAt("", "b.txt"));
    index.docs.put("c", docAt("", "c.txt"));

    VaultIndex before = index;
    // The last argument says whether a document already at the destination may be removed. Without
    // that consent the move fails and must leave the index exactly as it was.
    auto refused = moveDoc(index, "a", "", "b.txt", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::DestinationOccupied);
    EXPECT_EQ(index, before);

    ASSERT_TRUE(moveDoc(index, "a", "", "b.txt", true));
    EXPECT_FALSE(index.docs.contains("b"));
    EXPECT_EQ(index.docs.find("a")->filename, "b.txt");
    std::vector<std::string> order;
    for (const auto& entry : index.docs) order.push_back(entry.key);
    // The moved document keeps its own position in the order; it does not take over the one "b"
    // had.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));

    // A document does not count as occupying its own destination, so this succeeds even without
    // permission to replace.
    ASSERT_TRUE(moveDoc(index, "a", "", "b.txt", false)) << "onto its own place";
    EXPECT_EQ(index.docs.find("a")->filename, "b.txt");
}

TEST(VaultIndex, MoveDocOfUnknownIdChangesNothingButTheAskedRemoval) {
    VaultIndex index;
    index.docs.put("a", docAt("Docs", "a.txt"));
    VaultIndex before = index;
    ASSERT_TRUE(moveDoc(index, "ghost", "New", "g.txt", false));
    EXPECT_EQ(index, before);
    // The occupant is removed although there is no document to take its place, so success does not
    // mean that the id existed.
    ASSERT_TRUE(moveDoc(index, "ghost", "Docs", "a.txt", true));
    EXPECT_TRUE(index.docs.empty());
}

TEST(OrderedMap, RemovalKeepsOrderThroughCompactionAndReplacementKeepsPlace) {
    OrderedMap<int> map;
    // A thousand entries with two thirds erased leaves many gaps. The 334 multiples of three from
    // 0 to 999 survive, and "new" brings the count to 335.
    for (int i = 0; i < 1000; ++i) map.put("k" + std::to_string(i), i);
    for (int i = 0; i < 1000; ++i)
        if (i % 3 != 0) {
            ASSERT_TRUE(map.erase("k" + std::to_string(i)));
        }
    EXPECT_FALSE(map.erase("k1"));
    // Putting an existing key changes the value where it stands, so -3 is still expected second in
    // the order.
    map.put("k3", -3);
    map.put("new", 5000);
    // insertNew refuses a key that is present and leaves its value alone, which is why the first
    // value below is still 0 and not 7.
    EXPECT_FALSE(map.insertNew("k0", 7));
    std::vector<int> values;
    for (const auto& entry : map) values.push_back(entry.value);
    ASSERT_EQ(values.size(), 335u);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], -3);
    EXPECT_EQ(values[2], 6);
    EXPECT_EQ(values.back(), 5000);
    // Iteration alone would not show a stale lookup, so each surviving key is also looked up by
    // name after the removals.
    for (int i = 0; i < 1000; i += 3) EXPECT_TRUE(map.contains("k" + std::to_string(i)));
    EXPECT_EQ(*map.find("k999"), 999);
}

#ifdef RIDAZ_WATCH_FREES
// Counts the heap blocks released while a watch runs that still hold the
// watched bytes. The sanitizer's allocator calls the free hook before it
// takes the block back, so its bytes are still the program's to read.
struct FreedBlockWatch {
    // The hooks are plain function pointers with no context argument, so the state has to be
    // static. It is atomic because blocks may be released on any thread. Null means that no watch
    // is running.
    static inline std::atomic<const std::string*> watched{nullptr};
    static inline std::atomic<int> holding{0};

    static void onMalloc(const volatile void*, std::size_t) {}
    // Runs inside the release of a block, so it does no allocating of its own and only compares
    // bytes in place.
    static void onFree(const volatile void* block) {
        const std::string* pattern = watched.load();
        if (pattern == nullptr) return;
        const std::size_t size = __sanitizer_get_allocated_size(block);
        const auto* bytes = static_cast<const volatile unsigned char*>(block);
        // Adding on the left avoids an unsigned subtraction that would wrap for blocks shorter
        // than the pattern. A 64-byte pattern in a 65-byte block is tried at offsets 0 and 1.
        for (std::size_t at = 0; at + pattern->size() <= size; ++at) {
            std::size_t same = 0;
            while (same < pattern->size() && bytes[at + same] == static_cast<unsigned char>((*pattern)[same])) ++same;
            if (same == pattern->size()) {
                holding.fetch_add(1);
                // Leaving at the first match counts a block once, however often it holds the
                // pattern.
                return;
            }
        }
    }

    // How many blocks released during `body` held `pattern`.
    static int count(const std::string& pattern, const std::function<void()>& body) {
        // The static makes installation happen once per process. The hooks stay in place
        // afterwards and do nothing while watched is null.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        EXPECT_TRUE(installed) << "the free hook could not be installed";
        // The count is cleared before the pattern is published, so a release seen by the hook is
        // not lost to the reset.
        holding.store(0);
        watched.store(&pattern);
        body();
        // The watch holds a pointer to the caller's string, so it is cleared before that string
        // can go away.
        watched.store(nullptr);
        return holding.load();
    }
};
#endif

// The sharing seeds live as long as the index does and are zeroed with it,
// on every path that drops one: a copy, a replaced seed, a moved index, the
// index itself.
TEST(VaultIndex, SharingSeedsAreWipedWhenTheIndexLetsThemGo) {
    static_assert(std::is_same_v<decltype(VaultIndex::share_secret_key), SecretString>);
    static_assert(std::is_same_v<decltype(VaultIndex::identity_seed), SecretString>);
    // Each seed is 6 + 58 = 64 characters, too long for the small buffer inside common std::string
    // implementations. Its bytes therefore land in heap blocks, the only place the watch looks.
    const std::string share = "5ea1ed" + std::string(58, '7');
    const std::string identity = "1de171" + std::string(58, '9');
    const std::string json = R"({"vault_id":"v","updated_at":1,"share_secret_key":")" + share +
                             R"(","identity_seed":")" + identity + R"("})";
    VaultIndex parsed = parseVaultIndex(json).value();
    EXPECT_EQ(parsed.share_secret_key.view(), share);
    EXPECT_EQ(parsed.identity_seed.view(), identity);
    EXPECT_EQ(parseVaultIndex(serializeVaultIndex(parsed)).value(), parsed);
#ifndef RIDAZ_WATCH_FREES
    // The skip comes after the type and round-trip checks, so those still run in builds without
    // the sanitizer.
    GTEST_SKIP() << "watching released blocks needs the address sanitizer";
#else
    // The watch itself sees a seed released unwiped.
    EXPECT_EQ(FreedBlockWatch::count(share, [&] { std::string plain(share); }), 1);

    // The copy must be taken before index is moved from, or it would have no seeds to drop.
    // Assigning over its two fields releases the copied seeds, and the originals go when last is
    // destroyed at the end of the lambda.
    const auto dropEveryWay = [](VaultIndex& index) {
        {
            VaultIndex copy = index;
            copy.share_secret_key = SecretString("replaced");
            copy.identity_seed = SecretString("replaced");
            VaultIndex moved = std::move(copy);
        }
        VaultIndex last = std::move(index);
    };
    for (const std::string& seed : {share, identity}) {
        // Parsing happens outside the watch, so blocks released by the parser are not counted.
        // Each pass needs a fresh index because the previous one was moved from.
        VaultIndex index = parseVaultIndex(json).value();
        EXPECT_EQ(FreedBlockWatch::count(seed, [&] { dropEveryWay(index); }), 0)
            << "a released block still held " << seed;
    }
#endif
}

}  // namespace
}  // namespace ridaz
