// Named errors shared by the whole program, and the result types that carry them.
//
// Every failure that callers may react to is one of these names; callers pass
// them up unchanged. Programming faults are not errors: they end the process
// through `fatal` with a message.
#pragma once

#include <cstdint>
#include <expected>
#include <source_location>
#include <string_view>

#include "core/foundation/FreetypeErrorList.hpp"

namespace ridaz {

// One entry per error name; the enumerator and its printed name come from the
// same line, so the two can never drift apart.
#define RIDAZ_ERRORS(X)                                                                  \
    /* file system and process */                                                        \
    X(AccessDenied) X(AlreadyExists) X(DoesNotExist) X(FileNotFound) X(NotDir)          \
    X(IsDir) X(NameTooLong) X(NoSpaceLeft) X(ReadOnlyFileSystem) X(InputOutput)          \
    X(FileBusy) X(TooManyOpenFiles) X(SymLinkLoop) X(NotFound) X(DeviceBusy)              \
    X(SystemResources) X(OutOfMemory) X(Unexpected) X(HomeNotSet) X(EndOfStream)         \
    X(StreamTooLong) X(NotImplemented) X(EntropyUnavailable)                            \
    /* JSON reading */                                                                   \
    X(SyntaxError) X(UnexpectedEndOfInput) X(UnexpectedToken) X(DuplicateField)          \
    X(MissingField) X(UnknownField)                                                      \
    /* sealed data and stored formats */                                                 \
    X(BadLength) X(BadMagic) X(BadVersion) X(BadFormat) X(BadChecksum)                   \
    X(AuthenticationFailed) X(DecryptFailed) X(InvalidData) X(Truncated)                 \
    X(OversizedField) X(BadInternBlob) X(BadReference) X(UnsupportedVersion)             \
    X(IdentityElement) X(NotInitialized) X(AlreadyInitialized)                           \
    /* vault core */                                                                     \
    X(MissingDevice) X(MissingUser) X(Curl) X(CurlInit) X(InvalidResponse)               \
    X(CorruptIndex) X(CorruptBlob) X(CorruptState) X(InvalidDoc) X(DocNotFound)          \
    X(NewerOnServer)                                                                     \
    X(IndexGetFailed) X(IndexPutFailed) X(IndexPushConflict)            \
    X(GetFailed) X(PutFailed) X(SyncFailed) X(PublishFailed) X(InvalidShareKey)          \
    X(DestinationOccupied) X(TooManyItems) X(NoMatchingDocs)             \
    X(Empty) X(SegmentTooLong) X(DotSegment) X(InvalidCharacter) X(ReservedName)         \
    /* accounts and sharing */                                                           \
    X(WrongPassword) X(WrongWordCount) X(UnknownWord) X(PasswordTooShort)                \
    X(PasswordTooWeak) X(EmailEmpty) X(EmailInvalid) X(PhoneEmpty) X(PhoneInvalid)       \
    X(UsernameUnavailable) X(SuiteMismatch) X(EpochOverflow) X(SessionExpired)           \
    X(NoAccountSecret) X(BadChannel) X(LinkOpenFailed) X(LinkPollFailed)                 \
    X(LinkPeerRejected) X(DiscoveryFailed) X(UnverifiedRecipient) X(ShareUploadFailed)   \
    X(GrantUploadFailed) X(IncomingFetchFailed)                                          \
    /* toolkit and backend */                                                            \
    X(BackendError) X(FontError) X(UnsupportedColorFormat) X(FreetypeError) X(TvgError)  \
    /* images and meshes */                                                              \
    X(StbImageError) X(TextureUpdate) X(TooManyVertices) X(CacheLayoutError)             \
    /* FreeType's own error names, read from its header when the build is set up */     \
    RIDAZ_FREETYPE_ERROR_NAMES(X)

enum class Error : std::uint16_t {
#define RIDAZ_ERROR_ENUMERATOR(name) name,
    RIDAZ_ERRORS(RIDAZ_ERROR_ENUMERATOR)
#undef RIDAZ_ERROR_ENUMERATOR
};

template <class T>
using Result = std::expected<T, Error>;  // a value, or the name of what went wrong
using Status = std::expected<void, Error>;  // nothing, or the name of what went wrong

// Shorthand for `return fail(Error::X);` in functions returning any Result.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(e); }

// Unwraps a Result inside a function that itself returns a Result or Status:
// on failure the error name is returned unchanged, else the expression yields
// the value (nothing for a Status).
#define RIDAZ_TRY(...) RIDAZ_TRY_NAMED(RIDAZ_TRY_CONCAT(ridaz_try_, __COUNTER__), __VA_ARGS__)
// A name of its own per use, so a RIDAZ_TRY nested in another shadows nothing.
#define RIDAZ_TRY_NAMED(name, ...)                                 \
    ({                                                             \
        auto&& name = (__VA_ARGS__);                               \
        if (!name) return ::ridaz::fail(name.error());             \
        static_cast<decltype(name)&&>(name).value();               \
    })
#define RIDAZ_TRY_CONCAT(a, b) RIDAZ_TRY_CONCAT_INNER(a, b)
#define RIDAZ_TRY_CONCAT_INNER(a, b) a##b

std::string_view errorName(Error e);

// The named error for a C library errno value; unknown values map to Unexpected.
Error errorFromErrno(int errnoValue);

// Ends the process with a message: for broken invariants, never for input.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Checks an invariant; a false condition is a programming fault.
inline void require(bool condition, std::string_view message,
                    std::source_location where = std::source_location::current()) {
    if (!condition) fatal(message, where);
}

}  // namespace ridaz
