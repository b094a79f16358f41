// Containers for key material, passphrases and tokens: their bytes are
// overwritten with zeros before the memory is released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ridaz {

// Zeros that the compiler may not remove as a dead store.
void secureZero(void* data, std::size_t size);

// Zeros a string's whole buffer (not only its length) and empties it.
void wipe(std::string& text);

// An allocator that zeros each block before giving it back, so growth of a
// vector never leaves an old copy of a secret behind.
template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secureZero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
};

using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;  // key material of any length

// A fixed-size secret (keys, seeds, nonces of ephemeral exchanges).
template <std::size_t N>
struct SecretArray {
    std::array<std::uint8_t, N> bytes{};
    SecretArray() = default;
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray&) = default;
    ~SecretArray() { secureZero(bytes.data(), N); }
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
    friend bool operator==(const SecretArray&, const SecretArray&) = default;
};

using Key32 = SecretArray<32>;  // a 32-byte symmetric key or seed

// A text secret (hex seeds, tokens, passphrases). Wiped on destruction and
// before it is overwritten; a moved-from value's remains are wiped too.
struct SecretString {
    std::string text;

    SecretString() = default;
    explicit SecretString(std::string_view value) : text(value) {}
    SecretString(const SecretString& other) : text(other.text) {}
    SecretString(SecretString&& other) noexcept : text(std::move(other.text)) { wipe(other.text); }
    SecretString& operator=(const SecretString& other) {
        if (this != &other) {
            wipe(text);
            text = other.text;
        }
        return *this;
    }
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            wipe(text);
            text = std::move(other.text);
            wipe(other.text);
        }
        return *this;
    }
    ~SecretString() { wipe(text); }

    std::string_view view() const { return text; }
    friend bool operator==(const SecretString& a, const SecretString& b) { return a.text == b.text; }
};

// Takes over a string's buffer as a secret, so no plain copy is left behind.
inline SecretString secretFrom(std::string&& text) {
    SecretString secret;
    secret.text = std::move(text);
    wipe(text);
    return secret;
}

}  // namespace ridaz
