// The source of random bytes behind nonces, ids and keys: the system's secure
// generator in the program, a fixed sequence in tests that need known bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/foundation/Error.hpp"

namespace ridaz {

struct RandomSource {
    void* context = nullptr;  // passed back to `fill`
    Status (*fill)(void* context, std::span<std::uint8_t> out) = nullptr;
};

// The operating system's cryptographically secure generator.
RandomSource systemRandom();

inline Status randomFill(const RandomSource& source, std::span<std::uint8_t> out) {
    require(source.fill != nullptr, "randomFill: random source without a fill operation");
    return source.fill(source.context, out);
}

// Makes sure the crypto library picked its fast code paths and seeded itself;
// cheap after the first call, safe from any thread.
void cryptoInit();

}  // namespace ridaz
