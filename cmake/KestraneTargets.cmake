# Warnings of every target of the project.
function(kestrane_compile_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # A member that overrides a base class's says so, and one that hides a
  # base's virtual by accident (same name, other signature) fails to build.
  target_compile_options(${target} PRIVATE -Woverloaded-virtual -Wsuggest-override)
  # GCC places the hidden-virtual warning at the base class's declaration and
  # keeps quiet in system headers, so the headers of the libraries (Qt's above
  # all) are included as ordinary ones: a widget's `event()` accessor hiding
  # `QWidget::event` fails to build too. Those headers build clean with these
  # warnings.
  set_target_properties(${target} PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)
  if(KESTRANE_UNITY_BUILD)
    # GCC warns when a type with linkage holds an anonymous-namespace type
    # defined in an included file, meant for headers; a unity batch includes
    # the .cpp files, each one still its own file's only user.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(KESTRANE_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kestrane_automoc_when_needed(TARGET): moc runs only for a target one of
# whose sources declares a Qt meta-object; for the others it would compile an
# empty file against the precompiled header for nothing.
function(kestrane_automoc_when_needed target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(h|cpp)$" AND EXISTS "${source}")
      file(STRINGS "${source}" declarations REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
      if(declarations)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        kestrane_automoc_executable(${target})
        kestrane_moc_in_unity_build(${target})
        return()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# kestrane_moc_in_unity_build(TARGET): the moc output of the target's headers
# (the one file AUTOMOC gathers it in) is compiled in the target's last unity
# batch instead of as a translation unit of its own, which would load the
# precompiled header again for a few small functions.
function(kestrane_moc_in_unity_build target)
  if(NOT KESTRANE_UNITY_BUILD)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(moc_unit "${binary_dir}/${target}_autogen/mocs_compilation.cpp")
  set(includer "${CMAKE_BINARY_DIR}/KestraneMocCompilation/${target}.cpp")
  file(CONFIGURE OUTPUT "${includer}"
    CONTENT "// The moc output of ${target}, compiled in its last unity batch.\n#include \"${moc_unit}\"\n")
  # Not compiled on its own: the includer above takes it.
  set_source_files_properties("${moc_unit}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  get_target_property(sources ${target} SOURCES)
  if(NOT "${includer}" IN_LIST sources)
    target_sources(${target} PRIVATE "${includer}")
  endif()
endfunction()

# Common settings for every target of the project: warnings and the shared
# precompiled header (see KestraneBuildCost.cmake). Call it after the target's
# target_link_libraries, which picks the precompiled header.
function(kestrane_target_settings target)
  kestrane_compile_flags(${target})
  kestrane_automoc_when_needed(${target})
  kestrane_use_precompiled_header(${target})
  # Once the folder has added all its sources to the target.
  # (The deferred call would read its arguments then: the name goes in now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL kestrane_unity_batches [[${target}]])")
endfunction()

# kestrane_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Sources are globbed by the caller's package file; the include root is the
# Sources folder so headers are included as <Target/Header.h>.
function(kestrane_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kestrane_target_settings(${name})
endfunction()

# kestrane_tests(NAME SOURCES ... LIBS ...): one GoogleTest executable per target.
function(kestrane_tests name)
  if(NOT KESTRANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} KestraneTestSupport GTest::gtest GTest::gmock)
  kestrane_target_settings(${name})
  # One CTest test per executable: starting a process per test case costs more
  # than the tests themselves on a small machine. GoogleTest names each failure.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestrane_glob_library(NAME DIR [INCLUDE_AS PATH] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]):
# a static library of every .cpp/.h below DIR. Its headers are included as
# <PATH/...>, PATH being DIR's folder name unless INCLUDE_AS says otherwise
# (the application's folders: "KestraneMac/Capture").
#
# Each library gets an include root of its own in the build folder, holding a
# link to DIR alone: a source sees the headers of its own library and of the
# libraries it links, so including a header of a layer above fails to build.
function(kestrane_glob_library name dir)
  cmake_parse_arguments(ARG "" "INCLUDE_AS" "PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT ARG_INCLUDE_AS)
    get_filename_component(ARG_INCLUDE_AS "${dir}" NAME)
  endif()
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  set(link "${root}/${ARG_INCLUDE_AS}")
  get_filename_component(link_parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_parent}")
  set(current "")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  endif()
  if(NOT current STREQUAL dir)
    file(REMOVE "${link}")
    file(CREATE_LINK "${dir}" "${link}" SYMBOLIC)
  endif()
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    # Nothing to compile yet: the target still exists for its dependents.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${root}")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  kestrane_library(${name} INCLUDE_ROOT "${root}" SOURCES ${sources}
    PUBLIC_LIBS ${ARG_PUBLIC_LIBS} PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
endfunction()

# kestrane_glob_tests(NAME DIR LIBS ...): the test executable of one target.
function(kestrane_glob_tests name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(sources)
    kestrane_tests(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
  endif()
endfunction()

# kestrane_engine_module(LIBRARY MODULE SOURCE FILE DEFINE PREFIX LIBS ... [AUTOMOC]):
# MODULE, a module of one source that alone links LIBS, built into the
# application's Frameworks folder; LIBRARY (made before, and the only one to
# include the module's interface) loads it when first used, told where by
# PREFIX_FILE_NAME (its file name in Frameworks) and PREFIX_MODULE (where the
# build put it, for the programs of the build tree).
function(kestrane_engine_module library module)
  cmake_parse_arguments(ARG "AUTOMOC" "SOURCE;DEFINE" "LIBS" ${ARGN})
  add_library(${module} MODULE "${ARG_SOURCE}")
  target_include_directories(${module} PRIVATE "${CMAKE_BINARY_DIR}/include/${library}")
  target_link_libraries(${module} PRIVATE ${ARG_LIBS})
  set_target_properties(${module} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${KESTRANE_APP_BUNDLE_DIR}/Contents/Frameworks"
    AUTOMOC ${ARG_AUTOMOC}
    # Unity batching has nothing to join in a one-file module.
    UNITY_BUILD OFF)
  # Its own flags (it is position-independent), so not the shared precompiled header.
  kestrane_compile_flags(${module})
  target_compile_definitions(${library} PRIVATE
    ${ARG_DEFINE}_MODULE="$<TARGET_FILE:${module}>"
    ${ARG_DEFINE}_FILE_NAME="$<TARGET_FILE_NAME:${module}>")
  add_dependencies(${library} ${module})
endfunction()

# kestrane_exclude_tests(PROGRAM SUITE): PROGRAM's own run leaves out the tests
# whose names start with SUITE (they run as a test of their own). One
# GTEST_FILTER holds every suite left out: a second one would replace the first.
function(kestrane_exclude_tests program suite)
  get_property(environment TEST ${program} PROPERTY ENVIRONMENT)
  set(excluded "")
  set(kept "")
  foreach(entry IN LISTS environment)
    if(entry MATCHES "^GTEST_FILTER=-(.*)$")
      set(excluded "${CMAKE_MATCH_1}:")
    else()
      list(APPEND kept "${entry}")
    endif()
  endforeach()
  list(APPEND kept "GTEST_FILTER=-${excluded}${suite}.*")
  set_property(TEST ${program} PROPERTY ENVIRONMENT "${kept}")
endfunction()

# kestrane_own_keyring_tests(PROGRAM SUITE NAME TIMEOUT): the tests of PROGRAM
# whose names start with SUITE make the keyring's folder refuse writes, which
# would fail every other program's keychain in a shared session. They leave
# PROGRAM's own run and run as the test NAME, in a session, and a keyring, of
# their own (where the daemon heeds the folder's permissions).
function(kestrane_own_keyring_tests program suite name timeout)
  if(NOT TARGET ${program})
    return()
  endif()
  kestrane_exclude_tests(${program} ${suite})
  add_test(NAME ${name}
    COMMAND dbus-run-session -- bash "${CMAKE_SOURCE_DIR}/scripts/test-session.sh" --
      $<TARGET_FILE:${program}> --gtest_brief=1 --gtest_filter=${suite}.*)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestrane_own_bus_tests(PROGRAM SUITE NAME TIMEOUT): the tests of PROGRAM whose
# names start with SUITE start, stop and replace the session's Secret Service
# themselves, so they run as the test NAME on a session bus of their own that
# has none and starts none (PROGRAM's own run skips them).
function(kestrane_own_bus_tests program suite name timeout)
  if(NOT TARGET ${program})
    return()
  endif()
  add_test(NAME ${name}
    COMMAND dbus-run-session --config-file=${CMAKE_SOURCE_DIR}/apps/test-support/dbus/own-session.conf --
      $<TARGET_FILE:${program}> --gtest_brief=1 --gtest_filter=${suite}.*)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTRANE_TEST_OWN_SECRET_SERVICE=1")
endfunction()
