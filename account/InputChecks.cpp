/*
 * Judges typed passphrases, phone numbers and email addresses, trims text and supplies a device
 * label. The validators scan byte by byte and stop at the first broken rule. They do not trim, so
 * a caller that wants outer blanks ignored has to run trimBlanks or contactText first. trimBlanks
 * returns a view into its argument, and defaultDeviceLabel usually one into the caller's buffer,
 * so that memory must outlive the result.
 */
#include "account/InputChecks.hpp"

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace ridaz {
namespace {

// Plain ASCII ranges: the answer does not depend on the locale, and a negative char is simply
// false, where std::isdigit would need a cast first.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::uint8_t passphraseStrength(std::string_view passphrase) {
    // log2(0) × 0 is not a number and would pass every threshold below, so an
    // empty passphrase is scored here rather than rated the strongest.
    if (passphrase.empty()) return 0;
    // Only which classes occur counts, not how often. Each byte of a multi-byte UTF-8 character
    // falls into `other`.
    bool lower = false, upper = false, digit = false, other = false;
    for (char c : passphrase) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (isDigit(c)) digit = true;
        else other = true;
    }
    int alphabet = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // Eight lower-case letters give log2(26) × 8, about 37.6 bits, so score 2; eight digits give
    // about 26.6 bits, so score 0.
    double bits = std::log2(static_cast<double>(alphabet)) * static_cast<double>(passphrase.size());
    if (bits < 28) return 0;
    if (bits < 36) return 1;
    if (bits < 60) return 2;
    if (bits < 128) return 3;
    return 4;
}

Status checkNewPassphrase(std::string_view passphrase) {
    // Size is a rule of its own: seven bytes drawn from all four classes reach about 46 bits,
    // strength 2, and are still refused here.
    if (passphrase.size() < kPassphraseMinSize) return fail(Error::PasswordTooShort);
    if (passphraseStrength(passphrase) < kPassphraseMinStrength) return fail(Error::PasswordTooWeak);
    return {};
}

Status validatePhone(std::string_view phone) {
    if (phone.empty()) return fail(Error::PhoneEmpty);
    if (phone.size() > 24 || phone.front() != '+' || phone.size() == 1) return fail(Error::PhoneInvalid);
    int digits = 0;
    int separators = 0;
    // Set by a blank or hyphen and cleared by the next digit, not by parentheses. So "+44 (0)20"
    // is refused at its 0, while in "+44 20 0712 3456" the 0 after the second separator passes.
    bool afterSeparator = false;
    for (char c : phone.substr(1)) {
        if (c == ' ' || c == '-') {
            ++separators;
            afterSeparator = true;
        } else if (c == '(' || c == ')') {
            // grouping only: neither a digit nor a separator
        } else if (isDigit(c)) {
            // A leading 0 would be a trunk prefix, not a country code; one
            // right after the country code is the national trunk 0.
            if (c == '0' && (digits == 0 || (afterSeparator && separators == 1))) return fail(Error::PhoneInvalid);
            ++digits;
            afterSeparator = false;
        } else {
            return fail(Error::PhoneInvalid);
        }
    }
    if (digits < 8 || digits > 15) return fail(Error::PhoneInvalid);
    return {};
}

Status validateEmail(std::string_view email) {
    if (email.empty()) return fail(Error::EmailEmpty);
    if (email.size() > 254) return fail(Error::EmailInvalid);
    for (char c : email) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) return fail(Error::EmailInvalid);
    }
    std::size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0) return fail(Error::EmailInvalid);
    if (email.find('@', at + 1) != std::string_view::npos) return fail(Error::EmailInvalid);
    std::string_view domain = email.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || email.back() == '.') return fail(Error::EmailInvalid);
    if (domain.find("..") != std::string_view::npos) return fail(Error::EmailInvalid);
    std::size_t lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos) return fail(Error::EmailInvalid);
    std::string_view last = domain.substr(lastDot + 1);
    if (last.size() < 2) return fail(Error::EmailInvalid);
    for (char c : last) {
        if (!isLetter(c)) return fail(Error::EmailInvalid);
    }
    return {};
}

std::string_view defaultDeviceLabel(std::span<char, kDeviceLabelBufferSize> buffer, HostNameQuery query) {
    if (query == nullptr) query = [](char* name, std::size_t size) { return ::gethostname(name, size); };
    if (query(buffer.data(), buffer.size()) != 0) return kFallbackDeviceLabel;
    // gethostname need not write a NUL when it cuts a long name, so the search is bounded by the
    // buffer size.
    std::size_t length = ::strnlen(buffer.data(), buffer.size());
    if (length == 0) return kFallbackDeviceLabel;
    return {buffer.data(), length};
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::string> contactText(std::string_view text) {
    std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty()) return std::nullopt;
    // Copied into a string, so the result does not depend on the typed text staying alive.
    return std::string(trimmed);
}

}  // namespace ridaz
