/*
 * Pins down how the config record is stored: its exact JSON text, file and folder modes, size
 * limit, parse errors and the choice of home folder. The fixture tests go through saveConfig,
 * updateConfig and loadConfig on a real temporary folder, while the parser and home lookup tests
 * run tables of inputs without a file. Tests that plant their own file contents first save a
 * config, because that save creates the folder they write into. A refused save is checked twice,
 * by its error and by the old record still loading.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/storage/ConfigStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// Includes values that are awkward to store: a null phone beside a set email, a label with a stray
// 0xFF byte and a negative expiry.
Config fullConfig() {
    Config c;
    c.user = Config::User{"u-1", "alice", "a@example.org", std::nullopt,
                          SecretString("00112233445566778899aabbccddeeff")};
    c.device = Config::Device{"u-1",
                              "d-9",
                              "Alice's laptop \xe2\x80\x94 \xff",  // not UTF-8: travels as a byte array
                              SecretString(std::string(64, 'a')),
                              SecretString(std::string(64, 'b')),
                              SecretString("access"),
                              1700000000,
                              SecretString("refresh"),
                              -5};
    c.head = "h-42";
    return c;
}

// Members are initialised in declaration order, and the later ones read home.path or fake, so home
// must come first and fake before env. The fixture itself does not create the .ridaz folder.
struct ConfigStoreTest : ::testing::Test {
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    std::string file = home.path + "/.ridaz/config.json";
};

TEST_F(ConfigStoreTest, ASavedRecordLoadsBackEqual) {
    for (Config c : {fullConfig(), Config{}}) {
        ASSERT_TRUE(saveConfig(env, c));
        auto loaded = loadConfig(env);
        ASSERT_TRUE(loaded);
        // The outer result tells whether reading worked and the inner optional whether there was a
        // file, so both are checked before the double dereference.
        ASSERT_TRUE(loaded->has_value());
        EXPECT_EQ(**loaded, c);
    }
}

TEST_F(ConfigStoreTest, WrittenFormIsIndentedWithEveryKeyInOrder) {
    Config c = fullConfig();
    // The label from fullConfig is not UTF-8 and would be written as an array of numbers, so a
    // plain one is set to get the quoted form.
    c.device->device_label = "laptop";
    ASSERT_TRUE(saveConfig(env, c));
    EXPECT_EQ(test::readFile(file),
              "{\n"
              "  \"user\": {\n"
              "    \"user_guid\": \"u-1\",\n"
              "    \"username\": \"alice\",\n"
              "    \"email\": \"a@example.org\",\n"
              "    \"phone\": null,\n"
              "    \"account_secret\": \"00112233445566778899aabbccddeeff\"\n"
              "  },\n"
              "  \"device\": {\n"
              "    \"user_guid\": \"u-1\",\n"
              "    \"device_guid\": \"d-9\",\n"
              "    \"device_label\": \"laptop\",\n"
              "    \"sign_seed\": \"" + std::string(64, 'a') + "\",\n"
              "    \"enc_secret\": \"" + std::string(64, 'b') + "\",\n"
              "    \"access_token\": \"access\",\n"
              "    \"access_expires_at\": 1700000000,\n"
              "    \"refresh_token\": \"refresh\",\n"
              "    \"refresh_expires_at\": -5\n"
              "  },\n"
              "  \"head\": \"h-42\"\n"
              "}");
}

TEST_F(ConfigStoreTest, AnEmptyRecordIsThreeNulls) {
    ASSERT_TRUE(saveConfig(env, Config{}));
    EXPECT_EQ(test::readFile(file), "{\n  \"user\": null,\n  \"device\": null,\n  \"head\": null\n}");
}

TEST_F(ConfigStoreTest, AMissingFileOrFolderIsNoConfig) {
    auto loaded = loadConfig(env);
    // A missing file counts as a successful load with no value, which lets a caller tell a first
    // run from a read error.
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
}

TEST_F(ConfigStoreTest, SavingCreatesThePrivateFolderAndFile) {
    ASSERT_TRUE(saveConfig(env, fullConfig()));
    EXPECT_EQ(test::fileMode(home.path + "/.ridaz"), 0700u);
    EXPECT_EQ(test::fileMode(file), 0600u);
}

TEST_F(ConfigStoreTest, AStaleWideTemporaryFileIsReplacedNotReused) {
    ASSERT_TRUE(saveConfig(env, Config{}));
    test::writeFile(file + ".tmp", "garbage left by a crash");
    // The wide mode makes reuse visible: if the save wrote into this leftover and renamed it, the
    // config could end up with 0644 instead of 0600.
    ASSERT_EQ(::chmod((file + ".tmp").c_str(), 0644), 0);
    ASSERT_TRUE(saveConfig(env, fullConfig()));
    EXPECT_EQ(test::fileMode(file), 0600u);
    EXPECT_EQ(loadConfig(env).value().value(), fullConfig());
}

TEST_F(ConfigStoreTest, FileSizeLimitIs65535Bytes) {
    std::string body = "{\"user\":null,\"device\":null,\"head\":null}";
    // Spaces after the closing brace are legal JSON, so the padding changes only the size. At
    // 65535 bytes the file loads, and one more space makes 65536 and gives StreamTooLong.
    std::string fits = body + std::string(65535 - body.size(), ' ');
    ASSERT_TRUE(saveConfig(env, Config{}));
    test::writeFile(file, fits);
    EXPECT_TRUE(loadConfig(env));
    test::writeFile(file, fits + " ");
    EXPECT_EQ(loadConfig(env).error(), Error::StreamTooLong);
}

TEST_F(ConfigStoreTest, ARecordTheLoaderWouldRefuseIsNotSaved) {
    ASSERT_TRUE(saveConfig(env, fullConfig()));
    Config tooLarge = fullConfig();
    // The head alone is longer than the 65535 bytes a file may have, whatever the other fields
    // add.
    tooLarge.head = std::string(70000, 'h');
    EXPECT_EQ(saveConfig(env, tooLarge).error(), Error::StreamTooLong);
    EXPECT_EQ(loadConfig(env).value().value(), fullConfig()) << "the old file stays";
    // The edit itself reports success, so the error has to come from the size check made when
    // updateConfig stores the result.
    Status updated = updateConfig(env, [](Config& c) -> Status {
        c.device->access_token = SecretString(std::string(70000, 't'));
        return {};
    });
    EXPECT_EQ(updated.error(), Error::StreamTooLong);
    EXPECT_EQ(loadConfig(env).value().value(), fullConfig());

    // The largest text that still loads is saved; one byte more is not.
    Config largest;
    // The head must hold a string before the size is measured, since null takes four characters
    // and an empty quoted string two. After that, each plain h adds exactly one byte, so the
    // missing count can be appended in one go.
    largest.head = std::string();
    largest.head->append(kConfigFileLimit - 1 - serializeConfig(largest).size(), 'h');
    ASSERT_EQ(serializeConfig(largest).size(), kConfigFileLimit - 1);
    ASSERT_TRUE(saveConfig(env, largest));
    EXPECT_EQ(loadConfig(env).value().value(), largest);
    // This brings the text to kConfigFileLimit bytes, which shows that the limit itself is already
    // too large.
    largest.head->push_back('h');
    EXPECT_EQ(saveConfig(env, largest).error(), Error::StreamTooLong);
}

TEST_F(ConfigStoreTest, AFileWithANulAfterTheRecordDoesNotLoad) {
    ASSERT_TRUE(saveConfig(env, fullConfig()));
    // Adding the NUL as a char keeps it inside the std::string, so the second record reaches the
    // file too. A reader that stopped at the NUL would wrongly accept the first record.
    test::writeFile(file, serializeConfig(fullConfig()) + '\0' + "{\"head\":\"other\"}");
    EXPECT_EQ(loadConfig(env).error(), Error::SyntaxError);
}

TEST(ConfigParse, ReadingRules) {
    // Holds a full set of device keys without the surrounding braces, so a row can add keys after
    // it or cut it short.
    const std::string device =
        R"("user_guid":"u","device_guid":"d","device_label":"l","sign_seed":"s","enc_secret":"e",)"
        R"("access_token":"a","access_expires_at":1,"refresh_token":"r","refresh_expires_at":2)";
    struct Row {
        const char* name;
        std::string text;
        std::optional<Error> error;
    };
    // The top-level keys may be absent, but a user or device that is present must have its
    // required fields. The expiry_as_string row cuts the shared device text just before
    // access_expires_at and adds the key back as a string, so the type is the one thing wrong with
    // it.
    const Row rows[] = {
        {"empty_object", "{}", std::nullopt},
        {"extra_keys_everywhere", R"({"x":[1,{}],"user":{"user_guid":"u","username":"n","zz":1},"device":{)" + device +
                                      R"(,"more":true},"head":"h"})",
         std::nullopt},
        {"email_missing", R"({"user":{"user_guid":"u","username":"n"}})", std::nullopt},
        {"user_guid_missing", R"({"user":{"username":"n"}})", Error::MissingField},
        {"username_missing", R"({"user":{"user_guid":"u"}})", Error::MissingField},
        {"access_expires_at_missing",
         R"({"device":{"user_guid":"u","device_guid":"d","device_label":"l","sign_seed":"s","enc_secret":"e",)"
         R"("access_token":"a","refresh_token":"r","refresh_expires_at":2}})",
         Error::MissingField},
        {"device_label_null",
         R"({"device":{"user_guid":"u","device_guid":"d","device_label":null,"sign_seed":"s","enc_secret":"e",)"
         R"("access_token":"a","access_expires_at":1,"refresh_token":"r","refresh_expires_at":2}})",
         Error::UnexpectedToken},
        {"expiry_as_string", R"({"device":{)" + device.substr(0, device.find("\"access_expires_at\"")) +
                                 R"("access_expires_at":"1","refresh_token":"r","refresh_expires_at":2}})",
         Error::UnexpectedToken},
        {"top_level_array", "[]", Error::UnexpectedToken},
        {"user_is_string", R"({"user":"alice"})", Error::UnexpectedToken},
        {"head_is_number", R"({"head":5})", Error::UnexpectedToken},
        {"duplicate_top_level", R"({"head":"a","head":"b"})", Error::DuplicateField},
        {"duplicate_in_user", R"({"user":{"user_guid":"u","username":"n","email":null,"email":"x"}})",
         Error::DuplicateField},
        {"trailing_text", "{} x", Error::SyntaxError},
        {"nul_then_garbage", std::string(R"({"head":"a"})") + '\0' + "garbage", Error::SyntaxError},
    };
    for (const Row& row : rows) {
        auto parsed = parseConfig(row.text);
        if (row.error) {
            ASSERT_FALSE(parsed) << row.name;
            EXPECT_EQ(parsed.error(), *row.error) << row.name;
        } else {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a successful parse.
            EXPECT_TRUE(parsed) << row.name << ": " << errorName(parsed.error());
        }
    }
}

TEST(ConfigParse, AbsentNullAndEmptyOptionalValues) {
    auto missing = parseConfig(R"({"user":{"user_guid":"u","username":"n"}})").value();
    auto null = parseConfig(R"({"user":{"user_guid":"u","username":"n","email":null},"head":null})").value();
    auto empty = parseConfig(R"({"user":{"user_guid":"u","username":"n","email":""}})").value();
    EXPECT_EQ(missing.user->email, std::nullopt);
    EXPECT_EQ(null.user->email, std::nullopt);
    EXPECT_EQ(null.head, std::nullopt);
    // Absent and null both read as no value, but an empty string stays a value of its own.
    EXPECT_EQ(empty.user->email, std::optional<std::string>(""));
}

TEST(ConfigParse, ByteArraysReadWhereStringsAreExpected) {
    // The numbers are byte values: 117 is u and 104 is h, while 255 and 0 show that bytes outside
    // plain text survive as well.
    auto c = parseConfig(R"({"user":{"user_guid":[117],"username":[255,0]},"head":[104]})").value();
    EXPECT_EQ(c.user->user_guid, "u");
    // The explicit length keeps the trailing zero byte, which a plain C string would lose.
    EXPECT_EQ(c.user->username, std::string("\xff\x00", 2));
    EXPECT_EQ(c.head, "h");
}

TEST(HomeDir, FirstMatchWins) {
    struct Row {
        const char* name;
        test::FakeEnvironment env;
        std::optional<std::string_view> expected;
    };
    // Empty values are not treated alike: an empty VOVIR_IRUR is skipped in favour of HOME, but an
    // empty HOME is returned as it is and USERPROFILE is not consulted.
    const Row rows[] = {
        {"own_variable", {{"VOVIR_IRUR", "/v"}, {"HOME", "/h"}}, "/v"},
        {"own_variable_empty_falls_back", {{"VOVIR_IRUR", ""}, {"HOME", "/h"}}, "/h"},
        {"home_beats_userprofile", {{"HOME", "/h"}, {"USERPROFILE", "/p"}}, "/h"},
        {"empty_home_is_still_home", {{"HOME", ""}, {"USERPROFILE", "/p"}}, ""},
        {"userprofile_last", {{"USERPROFILE", "/p"}}, "/p"},
        {"nothing", {}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(homeDir(row.env.env()), row.expected) << row.name;
}

TEST(HomeDir, NoUsableHomeIsHomeNotSetForLoadAndSave) {
    // homeDir does return an empty HOME, so load and save have to refuse it themselves. They
    // refuse a relative path too, which would otherwise depend on the working directory.
    for (const char* value : {"", "relative/home"}) {
        test::FakeEnvironment fake{{"HOME", value}};
        EXPECT_EQ(loadConfig(fake.env()).error(), Error::HomeNotSet) << value;
        EXPECT_EQ(saveConfig(fake.env(), Config{}).error(), Error::HomeNotSet) << value;
    }
    test::FakeEnvironment none{};
    EXPECT_EQ(loadConfig(none.env()).error(), Error::HomeNotSet);
}

}  // namespace
}  // namespace ridaz
