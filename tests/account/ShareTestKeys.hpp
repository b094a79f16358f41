// Fixed keys for the sharing tests: the owner's vault key, and sharing keys
// made from fixed seeds through the same path the index gives them, so owner
// and recipient keys are stable from run to run.
#pragma once

#include <string>

#include "account/ShareKeys.hpp"
#include "core/foundation/Secret.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz::test {

inline Key32 fixedVaultKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

inline ShareKeys keysOf(char shareDigit, char identityDigit) {
    VaultIndex index;
    index.share_secret_key = SecretString(std::string(64, shareDigit));
    index.identity_seed = SecretString(std::string(64, identityDigit));
    return shareKeysFromIndex(index).value().value();
}

}  // namespace ridaz::test
