// Sealing and opening envelopes against calling libsodium's XChaCha20-Poly1305
// directly on the same buffers: the envelope should cost nothing beyond the
// cipher itself.
#include <sodium.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "core/storage/SealedEnvelope.hpp"

namespace {

using namespace ridaz;

// Times sealing and opening at three buffer sizes, each through the envelope functions and through
// bare libsodium calls. Both sides share one fixed key and one repeatable plaintext, built before
// the timed loop, so only the work on the buffers is measured. The libsodium side writes and reads
// at fixed offsets that must match the envelope's layout.
Key32 benchKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

std::vector<std::uint8_t> plaintextOf(std::size_t size) {
    std::vector<std::uint8_t> plain(size);
    // The product is cut to its low byte, so i = 9 gives 279 - 256 = 23, and the pattern repeats
    // every 256 bytes.
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 31);
    return plain;
}

void envelopeSeal(benchmark::State& state) {
    cryptoInit();
    auto plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    // Allocated once and overwritten by each pass, so the loop times no allocation for the output.
    std::vector<std::uint8_t> out(plain.size() + kEnvelopeOverhead);
    Key32 key = benchKey();
    for (auto _ : state) {
        auto sealed = sealEnvelope(systemRandom(), out, key, kMagicBlob, plain);
        benchmark::DoNotOptimize(sealed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void sodiumSeal(benchmark::State& state) {
    cryptoInit();
    auto plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(plain.size() + kEnvelopeOverhead);
    Key32 key = benchKey();
    for (auto _ : state) {
        // A fresh 24-byte nonce goes in at offset 5 on every pass, so drawing randomness is part
        // of the measured time. The ciphertext follows at 5 + 24 = 29 and the 16-byte tag right
        // after it, which needs an overhead of at least 45 bytes.
        randombytes_buf(out.data() + 5, 24);
        unsigned long long tagLength = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out.data() + 29, out.data() + 29 + plain.size(), &tagLength,
                                                            plain.data(), plain.size(), nullptr, 0, nullptr,
                                                            out.data() + 5, key.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void envelopeOpen(benchmark::State& state) {
    cryptoInit();
    auto plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    Key32 key = benchKey();
    // Sealed once ahead of the loop, so only opening is timed.
    auto sealed = sealEnvelope(systemRandom(), key, kMagicBlob, plain).value();
    for (auto _ : state) {
        auto opened = openEnvelope(kMagicBlob, key, sealed);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The fair comparison allocates the plaintext buffer too, as any caller that
// keeps the result must.
void sodiumOpen(benchmark::State& state) {
    cryptoInit();
    auto plain = plaintextOf(static_cast<std::size_t>(state.range(0)));
    Key32 key = benchKey();
    auto sealed = sealEnvelope(systemRandom(), key, kMagicBlob, plain).value();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(plain.size());
        // Nonce, ciphertext and tag are read in place from the envelope; for 1024 bytes of
        // plaintext the tag starts at 29 + 1024 = 1053.
        int rc = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            out.data(), nullptr, sealed.data() + 29, plain.size(), sealed.data() + 29 + plain.size(), nullptr, 0,
            sealed.data() + 5, key.data());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Starts at Arg so that it can follow the arrow after BENCHMARK(...); the sizes are 1 KiB, 1 MiB
// and 64 MiB.
#define SIZES Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond)
BENCHMARK(envelopeSeal)->SIZES;
BENCHMARK(sodiumSeal)->SIZES;
BENCHMARK(envelopeOpen)->SIZES;
BENCHMARK(sodiumOpen)->SIZES;

}  // namespace

BENCHMARK_MAIN();
