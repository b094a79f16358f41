/*
 * Exercises the two files that hold a vault key, account.mek and master.enc, and the unlock that
 * chooses between them. The tests write real files under a temporary home, then check bytes,
 * modes, error codes and what is left after a failed write. The config steers the unlock: it needs
 * a device record, and a usable Account Secret sends it to account.mek first, with master.enc as
 * the other way in. Key, passphrase, secret, account id, epoch and cost must agree between sealing
 * and opening, so the fixture helpers take them from shared constants or from the caller.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "account/KeyFiles.hpp"
#include "account/Labels.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// Keeps the tests that derive many keys fast. The derived key depends on the cost, so a file
// sealed with this must also be opened with it; the RealCost tests leave it out and use the
// default on both sides.
constexpr Argon2Params kCheap{1, 256, 4};

const std::string kAccountId = "9b1f0c7e9b1f0c7e9b1f0c7e9b1f0c7e9b1f0c7e9b1f0c7e9b1f0c7e9b1f0c7e";
const std::string kSecretHex = "00112233445566778899aabbccddeeff";
const std::string kPassphrase = "plum orchard 42";

Key32 keyOf(std::uint8_t fill) {
    Key32 key;
    key.bytes.fill(fill);
    return key;
}

// Decodes the same hex text that saveAccountConfig stores, so a key wrapped with this secret can
// be opened through the config.
AccountSecret accountSecret() {
    AccountSecret secret;
    hexDecodeInto(kSecretHex, secret.bytes);
    return secret;
}

// Gives neighbouring bytes different values: the salt counts up from 0xa0, the wrapped key from 0,
// and the epoch has four distinct bytes. A shifted field or a swapped byte order then shows in the
// layout test.
AccountMekFile sampleRecord() {
    AccountMekFile record;
    record.key_epoch = 0x01020304;
    for (std::size_t i = 0; i < record.account_salt.size(); ++i) record.account_salt[i] = static_cast<std::uint8_t>(0xa0 + i);
    for (std::size_t i = 0; i < record.wrapped_mek.bytes.size(); ++i) record.wrapped_mek.bytes[i] = static_cast<std::uint8_t>(i);
    return record;
}

// The members build on each other in declaration order: home gives the path for fake, fake gives
// env, and dir gives both file paths. Reordering them would use a member before it is constructed.
// The test framework makes a new fixture for each test, so no files carry over.
struct KeyFilesTest : ::testing::Test {
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    std::string dir = home.path + "/.ridaz";
    std::string mekPath = dir + "/account.mek";
    std::string masterPath = dir + "/master.enc";

    // Needed only by tests that put files in the folder themselves; the write functions create it
    // when it is missing.
    void makeDir() { ASSERT_TRUE(makeDirectories(dir, 0700)); }

    // config.json with a device record and, when asked, the user record
    // holding the Account Secret.
    void saveAccountConfig(bool withUser, std::string secretHex = kSecretHex) {
        // The hex text is stored unchecked, so a test can pass a malformed secret. Without the
        // user record the config holds just the device.
        Config config;
        if (withUser) {
            Config::User user;
            user.user_guid = kAccountId;
            user.username = "plum-orchard";
            user.account_secret = SecretString(secretHex);
            config.user = user;
        }
        Config::Device device;
        device.user_guid = kAccountId;
        device.device_guid = "d-1";
        device.device_label = "laptop";
        config.device = device;
        ASSERT_TRUE(saveConfig(env, config));
    }

    // account.mek as registration leaves it: the MEK wrapped for the passphrase.
    void writeWrappedMek(const Key32& mek, std::uint32_t epoch, const Argon2Params& cost) {
        // The epoch goes both into the wrap and into the record. Unlocking takes it from the file,
        // so two different values here would make the key impossible to open.
        auto wrap = makeAccountWrap(systemRandom(), kPassphrase, accountSecret(), kAccountId, mek, epoch, cost);
        ASSERT_TRUE(wrap);
        AccountMekFile record;
        record.key_epoch = epoch;
        record.account_salt = wrap->account_salt;
        record.wrapped_mek = wrap->wrapped_mek;
        ASSERT_TRUE(writeAccountMek(env, record));
    }
};

TEST_F(KeyFilesTest, AccountMekLayoutAndModes) {
    AccountMekFile record = sampleRecord();
    ASSERT_TRUE(writeAccountMek(env, record));
    std::string bytes = test::readFile(mekPath);
    // 5 bytes of magic and version, 16 of salt, 4 of epoch and 72 of wrapped key make 97, which
    // gives the offsets 5, 21 and 25 below.
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("TVAM\x01", 5));
    EXPECT_EQ(bytes.substr(5, 16), std::string(record.account_salt.begin(), record.account_salt.end()));
    EXPECT_EQ(bytes.substr(21, 4), std::string("\x01\x02\x03\x04", 4)) << "epoch is big-endian";
    EXPECT_EQ(bytes.substr(25), std::string(record.wrapped_mek.bytes.begin(), record.wrapped_mek.bytes.end()));
    EXPECT_EQ(test::fileMode(mekPath), 0600u);
    EXPECT_EQ(test::fileMode(dir), 0700u);
    EXPECT_FALSE(std::filesystem::exists(mekPath + ".tmp"));

    auto read = readAccountMek(env);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, record);
}

TEST_F(KeyFilesTest, AccountMekReadingRules) {
    makeDir();
    std::string good(97, '\0');
    std::copy_n("TVAM\x01", 5, good.begin());
    good[23] = 0x01;  // epoch bytes 00 00 01 00
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<Error> expected;
    };
    // A file may be longer than the record but not shorter. An empty file is reported as cut off,
    // not as having a wrong magic.
    const Row rows[] = {
        {"epoch_256", good, std::nullopt},
        {"98_bytes_last_ignored", good + "\xff", std::nullopt},
        {"96_bytes", good.substr(0, 96), Error::EndOfStream},
        {"empty", "", Error::EndOfStream},
        {"other_magic", "TVMK" + good.substr(4), Error::BadMagic},
        {"version_2", "TVAM\x02" + good.substr(5), Error::BadVersion},
    };
    for (const Row& row : rows) {
        test::writeFile(mekPath, row.bytes);
        auto read = readAccountMek(env);
        if (row.expected) {
            ASSERT_FALSE(read) << row.name;
            EXPECT_EQ(read.error(), *row.expected) << row.name;
        } else {
            ASSERT_TRUE(read) << row.name;
            EXPECT_EQ(read->key_epoch, 256u) << row.name;
        }
    }
    // A missing file has its own error, which sets "never set up" apart from "damaged".
    std::filesystem::remove(mekPath);
    EXPECT_EQ(readAccountMek(env).error(), Error::NotInitialized);
}

TEST_F(KeyFilesTest, NoHomeFolderIsHomeNotSet) {
    test::FakeEnvironment none{};
    test::FakeEnvironment relative{{"HOME", "relative/home"}};
    // A relative HOME is treated like a missing one; otherwise the place of the key files would
    // depend on the working directory.
    for (const auto* fakeEnv : {&none, &relative}) {
        Environment e = fakeEnv->env();
        EXPECT_EQ(readAccountMek(e).error(), Error::HomeNotSet);
        EXPECT_EQ(writeAccountMek(e, sampleRecord()).error(), Error::HomeNotSet);
        EXPECT_EQ(writeMasterKeyFile(e, systemRandom(), kPassphrase, keyOf(1), kCheap).error(), Error::HomeNotSet);
        EXPECT_EQ(readMasterKeyFile(e, kPassphrase, kCheap).error(), Error::HomeNotSet);
    }
}

TEST_F(KeyFilesTest, AccountMekRewriteReplacesTheWholeFile) {
    ASSERT_TRUE(writeAccountMek(env, sampleRecord()));
    // Differs from the sample in its epoch, so the comparison below cannot pass on the old
    // content.
    AccountMekFile second;
    second.key_epoch = 9;
    ASSERT_TRUE(writeAccountMek(env, second));
    EXPECT_EQ(test::readFile(mekPath).size(), 97u);
    EXPECT_EQ(readAccountMek(env).value(), second);
}

TEST_F(KeyFilesTest, AccountMekStaleTemporaryFileNeitherBlocksNorLeaksThrough) {
    makeDir();
    // A leftover of an interrupted write, readable by everyone.
    test::writeFile(mekPath + ".tmp", "stale bytes of an interrupted write");
    ASSERT_EQ(::chmod((mekPath + ".tmp").c_str(), 0644), 0);
    ASSERT_TRUE(writeAccountMek(env, sampleRecord()));
    EXPECT_EQ(test::fileMode(mekPath), 0600u) << "the key file must not inherit the stale file's mode";
    EXPECT_EQ(readAccountMek(env).value(), sampleRecord());
    // The leftover still has its own bytes, so the new record was not written through that name.
    EXPECT_EQ(test::readFile(mekPath + ".tmp"), "stale bytes of an interrupted write");
    // The name must be free, because create_symlink fails on an existing path.
    std::filesystem::remove(mekPath + ".tmp");

    // A link planted where the temporary file goes is removed, not followed.
    std::string victim = home.path + "/victim";
    test::writeFile(victim, "keep me");
    std::filesystem::create_symlink(victim, mekPath + ".tmp");
    ASSERT_TRUE(writeAccountMek(env, sampleRecord()));
    // Writing through the link would have changed this file, and moving the link into place would
    // have made account.mek a link itself.
    EXPECT_EQ(test::readFile(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(mekPath));
    EXPECT_EQ(readAccountMek(env).value(), sampleRecord());
}

TEST_F(KeyFilesTest, AccountMekFailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(writeAccountMek(env, sampleRecord()));
    std::string before = test::readFile(mekPath);
    AccountMekFile other;
    {
        // The record needs 97 bytes, so the write fails partway. The inner block ends the limit
        // before the checks that follow.
        test::FileSizeLimit full(10);  // the new bytes do not fit on the disk
        EXPECT_FALSE(writeAccountMek(env, other));
    }
    EXPECT_EQ(test::readFile(mekPath), before);
    // A single entry shows that the failed attempt left no temporary file behind.
    EXPECT_EQ(test::folderEntries(dir), std::vector<std::string>{"account.mek"});
}

TEST_F(KeyFilesTest, MasterKeyRealCostRoundTripLayoutAndModes) {
    Key32 mek = keyOf(0x6d);
    ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), kPassphrase, mek));
    std::string bytes = test::readFile(masterPath);
    ASSERT_EQ(bytes.size(), 93u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("TVMK\x01", 5));
    EXPECT_EQ(test::fileMode(masterPath), 0600u);
    EXPECT_EQ(test::fileMode(dir), 0700u);
    EXPECT_EQ(readMasterKeyFile(env, kPassphrase).value(), mek);
    // One trailing blank is enough to fail, so the passphrase is used exactly as given, without
    // trimming.
    auto wrong = readMasterKeyFile(env, kPassphrase + " ");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), Error::WrongPassword);
}

TEST_F(KeyFilesTest, MasterKeyWriteRefusals) {
    struct Row {
        const char* name;
        std::string passphrase;
        Error expected;
    };
    const Row rows[] = {
        {"seven_bytes", "xK9!vQ2", Error::PasswordTooShort},
        {"eight_digits", "12345678", Error::PasswordTooWeak},
    };
    // A refused passphrase must leave no file, since an existing master.enc would block the next
    // attempt.
    for (const Row& row : rows) {
        auto written = writeMasterKeyFile(env, systemRandom(), row.passphrase, keyOf(1), kCheap);
        ASSERT_FALSE(written) << row.name;
        EXPECT_EQ(written.error(), row.expected) << row.name;
        EXPECT_FALSE(std::filesystem::exists(masterPath)) << row.name;
    }

    // An existing vault key is refused before the passphrase is looked at.
    ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), kPassphrase, keyOf(1), kCheap));
    std::string before = test::readFile(masterPath);
    // "short" has five bytes and would be too short on its own, so AlreadyInitialized proves that
    // the file is checked first. The second passphrase is long enough and shows that a good one
    // does not overwrite the key either.
    for (const char* passphrase : {"short", "another long passphrase"}) {
        auto again = writeMasterKeyFile(env, systemRandom(), passphrase, keyOf(2), kCheap);
        ASSERT_FALSE(again) << passphrase;
        EXPECT_EQ(again.error(), Error::AlreadyInitialized) << passphrase;
    }
    EXPECT_EQ(test::readFile(masterPath), before);
    // A dangling link in its place counts as existing too: it is never followed.
    std::filesystem::remove(masterPath);
    std::filesystem::create_symlink(home.path + "/elsewhere", masterPath);
    EXPECT_EQ(writeMasterKeyFile(env, systemRandom(), kPassphrase, keyOf(1), kCheap).error(),
              Error::AlreadyInitialized);
    // exists() follows links, so it would report a file created through the link at its target.
    EXPECT_FALSE(std::filesystem::exists(home.path + "/elsewhere"));
}

TEST_F(KeyFilesTest, MasterKeyFailedWriteTakesBackThePartialFile) {
    // Writes beyond 40 bytes fail (EFBIG) while the limit holds.
    struct sigaction ignore{}, previous{};
    // The default action of SIGXFSZ ends the process. When it is ignored, the write returns an
    // error that the code under test can handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 40;
    // The folder is made before the limit applies, so the failure can only come from writing the
    // file.
    makeDir();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = writeMasterKeyFile(env, systemRandom(), kPassphrase, keyOf(3), kCheap);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    // Checked after the limit and the signal action are restored, so that a failure here cannot
    // leave them in force for later tests.
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(masterPath)) << "a partial master.enc would block every later attempt";
    // Succeeds only if the partial file is gone, because an existing one gives AlreadyInitialized.
    ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), kPassphrase, keyOf(3), kCheap));
    EXPECT_EQ(readMasterKeyFile(env, kPassphrase, kCheap).value(), keyOf(3));
}

TEST_F(KeyFilesTest, MasterKeyReadingRules) {
    auto sealed = sealMasterKey(systemRandom(), kPassphrase, keyOf(4), kCheap).value();
    std::string good(sealed.begin(), sealed.end());
    makeDir();
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<Error> expected;
    };
    // The explicit length 5 keeps the zero version byte. Without it the literal would end after
    // "TVMK", and the file would have 4 + 88 = 92 bytes and fail as cut off instead.
    const Row rows[] = {
        {"as_sealed", good, std::nullopt},
        {"94_bytes_last_ignored", good + "x", std::nullopt},
        {"92_bytes", good.substr(0, 92), Error::EndOfStream},
        {"other_magic", "TVAM" + good.substr(4), Error::BadMagic},
        {"version_0", std::string("TVMK\x00", 5) + good.substr(5), Error::BadVersion},
    };
    for (const Row& row : rows) {
        test::writeFile(masterPath, row.bytes);
        auto read = readMasterKeyFile(env, kPassphrase, kCheap);
        if (row.expected) {
            ASSERT_FALSE(read) << row.name;
            EXPECT_EQ(read.error(), *row.expected) << row.name;
        } else {
            ASSERT_TRUE(read) << row.name;
            EXPECT_EQ(*read, keyOf(4)) << row.name;
        }
    }
    std::filesystem::remove(masterPath);
    EXPECT_EQ(readMasterKeyFile(env, kPassphrase, kCheap).error(), Error::NotInitialized);
}

TEST_F(KeyFilesTest, MasterKeyFlippingAnyByteFailsTheOpening) {
    auto sealed = sealMasterKey(systemRandom(), kPassphrase, keyOf(5), kCheap).value();
    // Proves that the untouched bytes open, so each failure in the loop comes from the flipped
    // bit.
    ASSERT_EQ(openMasterKey(kPassphrase, sealed, kCheap).value(), keyOf(5));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        MasterKeyFileBytes tampered = sealed;
        tampered[i] ^= 0x01;
        auto opened = openMasterKey(kPassphrase, tampered, kCheap);
        ASSERT_FALSE(opened) << "byte " << i;
        // Magic and version are told apart by their own errors. Damage from byte 5 on looks the
        // same as a wrong passphrase, because either way the sealed key does not open.
        Error expected = i < 4 ? Error::BadMagic : i == 4 ? Error::BadVersion : Error::WrongPassword;
        EXPECT_EQ(opened.error(), expected) << "byte " << i;
    }
}

TEST_F(KeyFilesTest, UnlockRealCostThroughAccountMekAndThroughMasterKey) {
    Key32 mek = keyOf(0x77);
    saveAccountConfig(true);
    // Names the cost that unlockVaultKey uses when none is passed, so the calls below can open
    // this wrap.
    writeWrappedMek(mek, 2, kKeyDerivationCost);
    ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), kPassphrase, mek));

    // Both files hold the same key here; the next test tells apart which one is used.
    EXPECT_EQ(unlockVaultKey(env, kPassphrase).value(), mek);
    EXPECT_EQ(readMasterKeyFile(env, kPassphrase).value(), mek);

    // Account Secret stored but account.mek gone: master.enc still opens.
    std::filesystem::remove(mekPath);
    EXPECT_EQ(unlockVaultKey(env, kPassphrase).value(), mek);
    EXPECT_EQ(unlockVaultKey(env, "plum orchard 43").error(), Error::WrongPassword);
}

TEST_F(KeyFilesTest, UnlockPicksTheFileByWhatTheConfigHolds) {
    Key32 mek = keyOf(0x78);
    // No master.enc is written until the end of this test. NotInitialized below therefore means
    // that the unlock turned to master.enc and found nothing, although a valid account.mek was
    // there.
    writeWrappedMek(mek, 0, kCheap);

    // No config, or one without a device record.
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).error(), Error::MissingDevice);
    Config userOnly;
    userOnly.user = Config::User{};
    ASSERT_TRUE(saveConfig(env, userOnly));
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).error(), Error::MissingDevice);

    // With the secret, account.mek alone suffices; a wrong passphrase is
    // reported as such.
    saveAccountConfig(true);
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).value(), mek);
    EXPECT_EQ(unlockVaultKey(env, "plum orchard 43", kCheap).error(), Error::WrongPassword);

    // Without a usable secret account.mek is not looked at.
    for (const char* secretHex : {"00112233445566778899aabbccddeef", "00112233445566778899aabbccddeefg"}) {
        saveAccountConfig(true, secretHex);
        EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).error(), Error::NotInitialized) << secretHex;
    }
    saveAccountConfig(false);
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).error(), Error::NotInitialized);

    // A damaged account.mek ends the unlock instead of falling back.
    saveAccountConfig(true);
    // This master.enc would open with the same passphrase. BadMagic below shows that a damaged
    // account.mek is not skipped, while the previous test shows that a missing one is.
    ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), kPassphrase, mek, kCheap));
    std::string bytes = test::readFile(mekPath);
    bytes[0] = 'X';
    test::writeFile(mekPath, bytes);
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheap).error(), Error::BadMagic);
}

TEST_F(KeyFilesTest, AccountMekFlippingAnyByteFailsTheUnlock) {
    saveAccountConfig(true);
    writeWrappedMek(keyOf(0x79), 5, kCheap);
    // Each round starts again from this copy, so just one bit is wrong at a time.
    const std::string good = test::readFile(mekPath);
    ASSERT_EQ(unlockVaultKey(env, kPassphrase, kCheap).value(), keyOf(0x79));
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string tampered = good;
        tampered[i] = static_cast<char>(tampered[i] ^ 0x01);
        test::writeFile(mekPath, tampered);
        auto opened = unlockVaultKey(env, kPassphrase, kCheap);
        ASSERT_FALSE(opened) << "byte " << i;
        // Bytes 21 to 24 hold the epoch in clear, yet changing them fails as well: flipping the
        // last one turns 5 into 4, and the wrap made for epoch 5 no longer opens.
        Error expected = i < 4 ? Error::BadMagic : i == 4 ? Error::BadVersion : Error::WrongPassword;
        EXPECT_EQ(opened.error(), expected) << "byte " << i;
    }
}

}  // namespace
}  // namespace ridaz
