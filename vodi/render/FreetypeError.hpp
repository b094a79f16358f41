// FreeType's error codes as the program's named errors.
#pragma once

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {

// Code 0 is success; every other code of FreeType's published list is the
// error of the same name (Out_Of_Memory is the program-wide OutOfMemory). A
// code outside the list is FreetypeError.
Status freetypeErrorToError(int code);

}  // namespace ridaz::vodi
