# Compiling files and version records into our binaries.

set(PVL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pvl_embed_file.cmake)

# pvl_embed_resource(<target> TYPE <type> NUMBER <n> FILE <path>)
# Compiles the file's exact bytes (CR LF kept) into <target> as resource
# <type>/<n>, found at run time with pvl::win::FindResource. <path> is taken
# from the calling folder. Works on executables, shared and static libraries:
# for a static library every binary that links it keeps the resource.
function(pvl_embed_resource target)
  cmake_parse_arguments(ARG "" "TYPE;NUMBER;FILE" "" ${ARGN})
  if(NOT ARG_TYPE OR "${ARG_NUMBER}" STREQUAL "" OR NOT ARG_FILE)
    message(FATAL_ERROR "pvl_embed_resource(${target} TYPE <type> NUMBER <n> FILE <path>)")
  endif()
  if(NOT ARG_NUMBER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "pvl_embed_resource: NUMBER must be a decimal number, not '${ARG_NUMBER}'")
  endif()
  get_filename_component(input ${ARG_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${ARG_TYPE}" type_id)
  set(symbol "pvl_resource_anchor_${target}_${type_id}_${ARG_NUMBER}")
  string(MAKE_C_IDENTIFIER "${symbol}" symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/pvl_resources/${target}_${type_id}_${ARG_NUMBER}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DIN=${input} -DOUT=${output} -DTYPE=${ARG_TYPE}
            -DNUMBER=${ARG_NUMBER} -DSYMBOL=${symbol} -P ${PVL_EMBED_SCRIPT}
    DEPENDS ${input} ${PVL_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE} as resource ${ARG_TYPE} ${ARG_NUMBER}"
    VERBATIM)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_sources(${target} INTERFACE ${output})
  else()
    target_sources(${target} PRIVATE ${output})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    if(NOT target STREQUAL "pvl_platform_win")
      target_link_libraries(${target} PRIVATE pvl_platform_win)
    endif()
  endif()
  if(kind STREQUAL "STATIC_LIBRARY")
    # Nothing refers to the generated object, so the linker would leave it
    # out of the archive's users; an undefined reference pulls it in.
    target_link_options(${target} INTERFACE "LINKER:--undefined=${symbol}")
  endif()
endfunction()

# pvl_version_record(<target> [VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d]
#                    [LANGUAGE hex] [CODE_PAGE hex] [TEXTS name value ...])
# Places the version record in the ELF section ".pvl_version" of <target>
# (an executable or shared library), read with pvl::win::ReadVersionRecord.
# The numbers default to the project version (missing parts are 0); the texts
# "FileVersion" ("a, b, c, d"), "ProductVersion" and "OriginalFilename"
# default from them and the target's file name; TEXTS add or override texts.
function(pvl_version_record target)
  cmake_parse_arguments(ARG "" "VERSION;PRODUCT_VERSION;LANGUAGE;CODE_PAGE" "TEXTS" ${ARGN})
  get_target_property(kind ${target} TYPE)
  if(NOT kind STREQUAL "EXECUTABLE" AND NOT kind STREQUAL "SHARED_LIBRARY" AND NOT kind STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "pvl_version_record: ${target} is not an executable or shared library")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION ${ARG_VERSION})
  endif()
  if(NOT ARG_LANGUAGE)
    set(ARG_LANGUAGE 0409)
  endif()
  if(NOT ARG_CODE_PAGE)
    set(ARG_CODE_PAGE 04B0)
  endif()
  foreach(which file product)
    if(which STREQUAL "file")
      set(v ${ARG_VERSION})
    else()
      set(v ${ARG_PRODUCT_VERSION})
    endif()
    string(REPLACE "." ";" parts "${v}")
    list(LENGTH parts n)
    while(n LESS 4)
      list(APPEND parts 0)
      math(EXPR n "${n} + 1")
    endwhile()
    list(SUBLIST parts 0 4 parts)
    list(JOIN parts ", " ${which}_text)
    list(JOIN parts "," ${which}_numbers)
  endforeach()

  set(names FileVersion ProductVersion OriginalFilename)
  # A shared library is known by the name callers load, not its versioned file.
  if(kind STREQUAL "SHARED_LIBRARY")
    set(file_name "$<TARGET_LINKER_FILE_NAME:${target}>")
  else()
    set(file_name "$<TARGET_FILE_NAME:${target}>")
  endif()
  set(values "${file_text}" "${product_text}" "${file_name}")
  set(rest ${ARG_TEXTS})
  list(LENGTH rest left)
  while(left GREATER 1)
    list(POP_FRONT rest key value)
    list(FIND names "${key}" at)
    if(at GREATER -1)
      list(REMOVE_AT names ${at})
      list(REMOVE_AT values ${at})
    endif()
    list(APPEND names "${key}")
    list(APPEND values "${value}")
    list(LENGTH rest left)
  endwhile()

  set(literal "")
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET names ${i} key)
    list(GET values ${i} value)
    foreach(var key value)
      string(REPLACE "\\" "\\\\" ${var} "${${var}}")
      string(REPLACE "\"" "\\\"" ${var} "${${var}}")
    endforeach()
    string(APPEND literal "    \"${key}\\0\" \"${value}\\0\"\n")
  endforeach()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/pvl_version/${target}_version_record.cpp)
  file(GENERATE OUTPUT ${output} CONTENT
"// Generated by pvl_version_record; do not edit.
#include \"platform/win/version_record_image.h\"

PVL_DEFINE_VERSION_RECORD(${file_numbers}, ${product_numbers}, 0x${ARG_LANGUAGE}, 0x${ARG_CODE_PAGE},
${literal}    \"\")
")
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
