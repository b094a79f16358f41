# Writes generated/core/foundation/FreetypeErrorList.hpp from FreeType's own
# error-definition header, so the program's error set carries every name of
# the installed FreeType and never a hand-copied subset.
#
# Each FT_ERRORDEF_( Cannot_Open_Resource, 0x01, ... ) becomes
# CannotOpenResource with code 0x01. RIDAZ_FREETYPE_ERROR_CODES lists them
# all; RIDAZ_FREETYPE_ERROR_NAMES leaves out the names the program-wide set
# already has (Out_Of_Memory is OutOfMemory, Syntax_Error is SyntaxError), so
# that a code maps to the one error of its name.
function(ridaz_generate_freetype_errors freetype_include_dirs error_header out_dir)
  find_file(RIDAZ_FTERRDEF freetype/fterrdef.h PATHS ${freetype_include_dirs} NO_DEFAULT_PATH)
  if(NOT RIDAZ_FTERRDEF)
    find_file(RIDAZ_FTERRDEF freetype/fterrdef.h PATH_SUFFIXES freetype2 REQUIRED)
  endif()
  file(READ ${RIDAZ_FTERRDEF} defs)
  file(READ ${error_header} own)
  string(REGEX MATCHALL "FT_ERRORDEF_\\([ \t]*[A-Za-z0-9_]+,[ \t]*0x[0-9A-Fa-f]+" entries "${defs}")
  set(codes "")
  set(names "")
  foreach(entry ${entries})
    string(REGEX REPLACE "FT_ERRORDEF_\\([ \t]*([A-Za-z0-9_]+),[ \t]*(0x[0-9A-Fa-f]+)" "\\1;\\2" parts "${entry}")
    list(GET parts 0 raw)
    list(GET parts 1 code)
    string(REPLACE "_" "" name "${raw}")
    string(APPEND codes " \\\n    X(${name}, ${code})")
    string(FIND "${own}" "X(${name})" at)
    if(at EQUAL -1)
      string(APPEND names " \\\n    X(${name})")
    endif()
  endforeach()
  list(LENGTH entries count)
  if(count LESS 50)
    message(FATAL_ERROR "FreeType's error list in ${RIDAZ_FTERRDEF} was not understood")
  endif()
  set(text "// Generated at configure time from ${RIDAZ_FTERRDEF}; do not edit.\n#pragma once\n\n")
  string(APPEND text "#define RIDAZ_FREETYPE_ERROR_NAMES(X)${names}\n\n")
  string(APPEND text "#define RIDAZ_FREETYPE_ERROR_CODES(X)${codes}\n")
  file(WRITE ${out_dir}/FreetypeErrorList.hpp.new "${text}")
  configure_file(${out_dir}/FreetypeErrorList.hpp.new ${out_dir}/core/foundation/FreetypeErrorList.hpp COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RIDAZ_FTERRDEF})
endfunction()
