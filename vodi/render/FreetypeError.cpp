/*
 * Turns a FreeType result code into the program's Status through a switch whose error cases come
 * from one macro list.
 */
#include "vodi/render/FreetypeError.hpp"

namespace ridaz::vodi {

Status freetypeErrorToError(int code) {
    switch (code) {
        case 0: return {};
#define RIDAZ_FREETYPE_ERROR_CASE(name, value) \
    case value:                                \
        return fail(Error::name);
        RIDAZ_FREETYPE_ERROR_CODES(RIDAZ_FREETYPE_ERROR_CASE)
#undef RIDAZ_FREETYPE_ERROR_CASE
        default: return fail(Error::FreetypeError);
    }
}

}  // namespace ridaz::vodi
