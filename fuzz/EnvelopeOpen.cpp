// Opens arbitrary bytes as an envelope, and seals arbitrary plaintexts to
// check that each opens again and that no single changed byte goes unnoticed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/storage/SealedEnvelope.hpp"

namespace {

ridaz::Key32 fixedKey() {
    ridaz::Key32 key;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>(i);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ridaz;
    if (size == 0) return 0;
    const Key32 key = fixedKey();
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        // Whatever the bytes, the result is a plaintext of the right length or an error.
        auto opened = openEnvelope(kMagicIndex, key, rest);
        if (opened) require(opened->size() + kEnvelopeOverhead == rest.size(), "plaintext length is off");
        return 0;
    }
    auto sealed = sealEnvelope(systemRandom(), key, kMagicBlob, rest);
    require(sealed.has_value(), "sealing failed");
    auto opened = openEnvelope(kMagicBlob, key, *sealed);
    require(opened.has_value() && std::equal(opened->begin(), opened->end(), rest.begin(), rest.end()),
            "a sealed plaintext did not open to itself");
    std::size_t at = (data[0] / 2) % sealed->size();
    (*sealed)[at] ^= 0x01;
    require(!openEnvelope(kMagicBlob, key, *sealed).has_value(), "a changed byte was not noticed");
    return 0;
}
