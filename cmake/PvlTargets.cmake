# Small helpers so each folder's CMakeLists.txt stays a few lines long.

# pvl_add_test(<target> SOURCES ... [DEPS ...])
# One GoogleTest executable per subsystem; every test case becomes a ctest test.
function(pvl_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    PVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PVL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    PVL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # Tests never touch the user's registry store or shared temp folder.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp ${CMAKE_BINARY_DIR}/test-registry)
  set(env "TMPDIR=${CMAKE_BINARY_DIR}/test-tmp;PICTAVEL_REGISTRY_DIR=${CMAKE_BINARY_DIR}/test-registry")
  if(PVL_SANITIZE)
    # The code under test keeps its optimisation; the test programs
    # themselves compile far faster unoptimised and run about as fast.
    target_compile_options(${target} PRIVATE -O0)
    # The first report ends the test, so no fault passes as a warning.
    list(APPEND env
      "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions.txt:print_suppressions=0")
  endif()
  # The tests are started through env(1) with these settings. Handed to
  # gtest_discover_tests as an ENVIRONMENT property, the list lost every
  # entry after the first on its way through the generated discovery script,
  # so the tests ran with the user's registry store and without the
  # sanitizer settings. The launcher also runs the discovery itself, so the
  # test programs list their tests under the same settings.
  find_program(PVL_ENV_PROGRAM env REQUIRED)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${PVL_ENV_PROGRAM};${env}")
  # Listing the tests is quick; the bound is only against a hang, since a
  # machine busy with other builds (or a sanitizer build) can take well past
  # the module's default of 5 s to start a test program.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
endfunction()

# pvl_folder_library(<target> [DEPS ...] [PKG ...] [PKG_HEADERS ...] [LIBS ...])
# PKG_HEADERS: packages whose headers are used but whose libraries are loaded
# at run time, not linked.
# The library of one subsystem folder: every .cpp file directly in the folder
# (files are picked up when added, no list to edit). A folder that has no
# sources yet is an interface library, so its dependants still link.
function(pvl_folder_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG;PKG_HEADERS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${ARG_DEPS} ${ARG_LIBS})
  if(ARG_PKG)
    find_package(PkgConfig REQUIRED)
    foreach(pkg IN LISTS ARG_PKG)
      string(MAKE_C_IDENTIFIER "PVLPKG_${pkg}" var)
      pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
      target_link_libraries(${target} ${scope} PkgConfig::${var})
    endforeach()
  endif()
  if(ARG_PKG_HEADERS)
    find_package(PkgConfig REQUIRED)
    foreach(pkg IN LISTS ARG_PKG_HEADERS)
      string(MAKE_C_IDENTIFIER "PVLPKG_${pkg}" var)
      pkg_check_modules(${var} REQUIRED ${pkg})
      target_include_directories(${target} SYSTEM ${scope} ${${var}_INCLUDE_DIRS})
      target_compile_options(${target} ${scope} ${${var}_CFLAGS_OTHER})
    endforeach()
  endif()
endfunction()

# pvl_folder_test(<target> [DEPS ...])
# The test executable of one folder under tests/: every *_test.cpp in it.
function(pvl_folder_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    pvl_add_test(${target} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/PvlEmbed.cmake)
