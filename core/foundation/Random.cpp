/*
 * Fills byte spans from libsodium's generator; each fill first calls cryptoInit, whose
 * function-local static makes sodium_init run once even when several threads arrive together.
 */
#include "core/foundation/Random.hpp"

#include <sodium.h>

namespace ridaz {

void cryptoInit() {
    static const bool ready = sodium_init() >= 0;
    require(ready, "cryptoInit: the crypto library failed to initialise");
}

namespace {

Status systemFill(void*, std::span<std::uint8_t> out) {
    cryptoInit();
    randombytes_buf(out.data(), out.size());
    return {};
}

}  // namespace

RandomSource systemRandom() { return RandomSource{nullptr, systemFill}; }

}  // namespace ridaz
