// Reads arbitrary bytes as config.json: any input must end in a record or a
// named error, never in a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/storage/ConfigStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= ridaz::kConfigFileLimit) return 0;  // the store refuses these before parsing
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = ridaz::parseConfig(text);
    if (config) {
        // Whatever was read must write and read back to the same record.
        auto again = ridaz::parseConfig(ridaz::serializeConfig(*config));
        ridaz::require(again.has_value() && *again == *config, "config did not survive a save and load");
    }
    return 0;
}
