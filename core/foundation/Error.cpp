/*
 * Turns Error values into their printed names, maps errno numbers onto them, and ends the process
 * on a broken invariant. The names are expanded from the same list that declares the enum; a value
 * outside it ends in fatal.
 */
#include "core/foundation/Error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ridaz {

std::string_view errorName(Error e) {
    switch (e) {
#define RIDAZ_ERROR_CASE(name) \
    case Error::name:          \
        return #name;
        RIDAZ_ERRORS(RIDAZ_ERROR_CASE)
#undef RIDAZ_ERROR_CASE
    }
    fatal("errorName: value outside the error set");
}

Error errorFromErrno(int errnoValue) {
    struct Row {
        int errnoValue;
        Error error;
    };
    // Several numbers may share one error: EACCES and EPERM both give AccessDenied. Numbers not
    // listed fall through to Unexpected.
    static constexpr Row table[] = {
        {ENOENT, Error::FileNotFound},     {EACCES, Error::AccessDenied},
        {EPERM, Error::AccessDenied},      {EEXIST, Error::AlreadyExists},
        {ENOTDIR, Error::NotDir},          {EISDIR, Error::IsDir},
        {ENAMETOOLONG, Error::NameTooLong}, {ENOSPC, Error::NoSpaceLeft},
        {EDQUOT, Error::NoSpaceLeft},      {EROFS, Error::ReadOnlyFileSystem},
        {EIO, Error::InputOutput},         {ETXTBSY, Error::FileBusy},
        {EBUSY, Error::DeviceBusy},        {EMFILE, Error::TooManyOpenFiles},
        {ENFILE, Error::TooManyOpenFiles}, {ELOOP, Error::SymLinkLoop},
        {ENOMEM, Error::OutOfMemory},      {EAGAIN, Error::SystemResources},
        {ENOSYS, Error::NotImplemented},   {EFBIG, Error::NoSpaceLeft},
    };
    for (const Row& row : table)
        if (row.errnoValue == errnoValue) return row.error;
    return Error::Unexpected;
}

// The message is printed by its length, as a string_view need not end in a null.
void fatal(std::string_view message, std::source_location where) {
    // Written directly rather than through the logger: the logger's lock may be
    // the very thing that is broken.
    std::fprintf(stderr, "fatal: %s:%u: %s: %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(),
                 static_cast<int>(message.size()), message.data());
    // Flushed explicitly because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace ridaz
