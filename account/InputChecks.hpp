// Checks on what a person typed before anything is derived or sent: how
// strong a passphrase is, whether contact details look right, and the device
// name to use when none was given. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"

namespace ridaz {

// 0 (weakest) to 4 from an entropy estimate: log2 of the size of the byte
// classes used (a-z 26, A-Z 26, 0-9 10, any other byte 33) times the length;
// the score steps up at 28, 36, 60 and 128 bits. An empty passphrase is 0.
std::uint8_t passphraseStrength(std::string_view passphrase);

inline constexpr std::size_t kPassphraseMinSize = 8;
inline constexpr std::uint8_t kPassphraseMinStrength = 2;

// The rule for a passphrase that will protect a vault key: PasswordTooShort
// under 8 bytes, else PasswordTooWeak below strength 2.
Status checkNewPassphrase(std::string_view passphrase);

// An international number: "+", then 8 to 15 digits with blanks, hyphens and
// parentheses between them, at most 24 bytes in all; no 0 leading the country
// code or straight after the first separator. PhoneEmpty or PhoneInvalid.
Status validatePhone(std::string_view phone);

// A typed text without the blanks and tabs around it.
std::string_view trimBlanks(std::string_view text);

// A typed contact detail as the account records keep it: trimmed, and none
// when nothing is left.
std::optional<std::string> contactText(std::string_view text);

// A plausible address: printable ASCII, at most 254 bytes, one "@" after a
// non-empty mailbox name, a dotted domain without "..", a last label of two or
// more letters. EmailEmpty or EmailInvalid.
Status validateEmail(std::string_view email);

inline constexpr std::size_t kDeviceLabelBufferSize = 72;
inline constexpr std::string_view kFallbackDeviceLabel = "this device";

// How the host name is asked for; the C library's gethostname by default.
using HostNameQuery = int (*)(char* name, std::size_t size);

// The host name, read into `buffer` and returned as a view into it (up to its
// first NUL, or all 72 bytes), or "this device" when it cannot be read or is
// empty.
std::string_view defaultDeviceLabel(std::span<char, kDeviceLabelBufferSize> buffer,
                                    HostNameQuery query = nullptr);

}  // namespace ridaz
