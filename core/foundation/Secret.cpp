#include "core/foundation/Secret.hpp"

#include <sodium.h>

namespace ridaz {

void secureZero(void* data, std::size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void wipe(std::string& text) {
    // data() is valid for capacity() + 1 bytes, the terminator included.
    secureZero(text.data(), text.capacity());
    text.clear();
}

}  // namespace ridaz
