#include <gtest/gtest.h>

#include <thread>

#include "core/storage/ConfigStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::FakeEnvironment;
using test::TempDir;

Config signedIn() {
    Config config;
    Config::Device device;
    device.user_guid = "u1";
    device.device_guid = "d1";
    device.device_label = "laptop";
    device.access_token = SecretString("token-1");
    device.refresh_token = SecretString("refresh-1");
    config.device = device;
    config.head = "h0";
    return config;
}

TEST(ConfigUpdate, AnUpdateChangesOnlyWhatItEditsOfTheFileAsItIsNow) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    Config loadedAtStart = signedIn();
    ASSERT_TRUE(saveConfig(vars.env(), loadedAtStart));
    // Another thread refreshes the session after the job loaded its copy.
    Config refreshed = loadedAtStart;
    refreshed.device->access_token = SecretString("token-2");
    ASSERT_TRUE(saveConfig(vars.env(), refreshed));

    ASSERT_TRUE(updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h1";
        return {};
    }));
    std::optional<Config> now = loadConfig(vars.env()).value();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->head, "h1");
    EXPECT_EQ(now->device->access_token.view(), "token-2") << "the new token survives the head's save";
}

TEST(ConfigUpdate, AMissingFileStartsEmptyAndABrokenOneIsNotOverwritten) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    ASSERT_TRUE(updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h1";
        return {};
    }));
    Config expected;
    expected.head = "h1";
    EXPECT_EQ(loadConfig(vars.env()).value(), expected);

    test::writeFile(home.path + "/.ridaz/config.json", "{not json");
    Status updated = updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h2";
        return {};
    });
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), Error::SyntaxError);
    EXPECT_EQ(test::readFile(home.path + "/.ridaz/config.json"), "{not json");
}

TEST(ConfigUpdate, ConcurrentUpdatesOfDifferentFieldsAreAllKept) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    ASSERT_TRUE(saveConfig(vars.env(), signedIn()));
    constexpr int kRounds = 50;
    std::thread heads([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(updateConfig(vars.env(), [i](Config& config) -> Status {
        config.head = "h" + std::to_string(i);
        return {};
    }));
    });
    std::thread tokens([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(updateConfig(vars.env(), [i](Config& config) -> Status {
                config.device->access_token = SecretString("token-" + std::to_string(i));
                return {};
            }));
    });
    heads.join();
    tokens.join();
    std::optional<Config> now = loadConfig(vars.env()).value();
    EXPECT_EQ(now->head, "h" + std::to_string(kRounds - 1));
    EXPECT_EQ(now->device->access_token.view(), "token-" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace ridaz
