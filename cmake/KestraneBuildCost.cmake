# What keeps a clean build cheap. Every target made by the functions of
# KestraneTargets.cmake (and every target that calls kestrane_target_settings)
# gets all three without asking:
#
# - Unity build: the .cpp files of a target are compiled in batches, one
#   translation unit per batch, in the order of their paths. Headers are parsed
#   and templates instantiated once per batch instead of once per file. So a
#   .cpp must be able to share its translation unit: file-local helpers get
#   names unique within the target, no `using namespace` at file scope, no
#   macro left defined at the end of the file.
# - Precompiled headers: three, built once and reused by every target (never
#   one per target): "core" (standard library, Qt Core/Network, QCoro,
#   nlohmann/json), "widgets" (core plus Qt Widgets/Gui, for targets that link
#   Qt6::Widgets) and "tests" (widgets plus GoogleTest and GoogleMock, for the
#   test executables and their support library). Their lists are below; only third-party and
#   standard headers go in them, never the project's own.
# - A fast linker (lld) when the compiler can use it.
#
# KESTRANE_UNITY_BUILD=OFF and KESTRANE_PRECOMPILED_HEADERS=OFF build every
# file on its own, to check that each one includes what it uses.

option(KESTRANE_UNITY_BUILD "Compile the sources of each target in batches" ON)
# Each batch pays once for loading the precompiled header and for parsing the
# headers and instantiating and emitting the templates its files share (the
# standard library's, GoogleTest's, the record coding's): 14 CPU-seconds for a
# test batch of two small files, and most of the cost of a big batch. The 59
# unity sources of one test program cost 113 CPU-seconds in one batch, 159 in
# batches of 40 and 19, 209 in batches of 24, 24 and 11; the 102 of a library
# 107 in two batches, 136 in five. So a target's sources go in as few batches
# as this limit allows, of even sizes (kestrane_unity_batches): a test program
# of up to 64 in one. Larger batches take more memory (4.2 GB for the largest
# test program's), which the compile pool below accounts for.
set(KESTRANE_UNITY_BATCH_LIMIT 64 CACHE STRING "Most source files in one unity batch")
option(KESTRANE_PRECOMPILED_HEADERS "Use the shared precompiled headers" ON)

# Unity build for every target defined from here on, new ones included.
set(CMAKE_UNITY_BUILD ${KESTRANE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESTRANE_UNITY_BATCH_LIMIT})

# kestrane_unity_batches(TARGET): the target's .cpp files in the fewest
# batches of at most KESTRANE_UNITY_BATCH_LIMIT files, of even sizes (70 files
# make two batches of 35, not one of 64 and one of 6, which would pay the
# fixed cost of a batch for a few files).
function(kestrane_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR batches "(${count} + ${KESTRANE_UNITY_BATCH_LIMIT} - 1) / ${KESTRANE_UNITY_BATCH_LIMIT}")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# A batch of a test program's sources can take more than 4 GB to compile: as
# many compiles at once as the machine has memory for, whatever -j asks (Ninja
# only; links and everything else keep -j).
set(KESTRANE_COMPILE_MEMORY_MIB 5120 CACHE STRING "Memory one compile may take, for the compile pool")
cmake_host_system_information(RESULT kestrane_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR kestrane_compile_jobs "${kestrane_memory_mib} / ${KESTRANE_COMPILE_MEMORY_MIB}")
if(kestrane_compile_jobs LESS 1)
  set(kestrane_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS kestrane_compile=${kestrane_compile_jobs})
set(CMAKE_JOB_POOL_COMPILE kestrane_compile)

# lld links the big test executables several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" KESTRANE_HAVE_LLD)
if(KESTRANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(KESTRANE_PCH_CORE_HEADERS
  <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <optional>
  <string> <tuple> <utility> <variant> <vector>
  <nlohmann/json.hpp>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject> <QString> <QStringList>
  <QTimer> <QUrl> <QUuid> <QNetworkAccessManager> <QNetworkReply>
  <QCoroTask>)
set(KESTRANE_PCH_WIDGETS_HEADERS ${KESTRANE_PCH_CORE_HEADERS}
  <QColor> <QPainter> <QWidget>)
# Not Qt Test: its headers depend on QT_TESTCASE_BUILDDIR, which Qt defines per
# folder, and GCC refuses a precompiled header made with another value.
set(KESTRANE_PCH_TESTS_HEADERS ${KESTRANE_PCH_WIDGETS_HEADERS}
  <gtest/gtest.h> <gmock/gmock.h>)

# kestrane_precompiled_header_target(NAME HEADERS ... LIBS ...): a target that
# only compiles the precompiled header, for the others to reuse. GCC uses a
# precompiled header only where every macro it was made with has the same
# value, so LIBS must define nothing that its users do not all define alike.
function(kestrane_precompiled_header_target name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source "${CMAKE_BINARY_DIR}/KestranePrecompiledHeaders/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiles only the precompiled header of ${name}.\n")
  endif()
  add_library(${name} OBJECT "${source}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  kestrane_compile_flags(${name})
endfunction()

# Defined once, after the packages are found and before the targets.
function(kestrane_precompiled_headers)
  if(NOT KESTRANE_PRECOMPILED_HEADERS)
    return()
  endif()
  set(core_libs Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json)
  kestrane_precompiled_header_target(KestranePchCore
    HEADERS ${KESTRANE_PCH_CORE_HEADERS} LIBS ${core_libs})
  kestrane_precompiled_header_target(KestranePchWidgets
    HEADERS ${KESTRANE_PCH_WIDGETS_HEADERS} LIBS ${core_libs} Qt6::Gui Qt6::Widgets)
  # The same two for the targets an optimised build compiles for size
  # (kestrane_optimize_for_size): GCC takes a precompiled header only where
  # __OPTIMIZE_SIZE__ is as it was when the header was made.
  if(KESTRANE_SIZE_OPTIMIZED_BUILD)
    kestrane_precompiled_header_target(KestranePchCoreSize
      HEADERS ${KESTRANE_PCH_CORE_HEADERS} LIBS ${core_libs})
    kestrane_precompiled_header_target(KestranePchWidgetsSize
      HEADERS ${KESTRANE_PCH_WIDGETS_HEADERS} LIBS ${core_libs} Qt6::Gui Qt6::Widgets)
    target_compile_options(KestranePchCoreSize PRIVATE -Os)
    target_compile_options(KestranePchWidgetsSize PRIVATE -Os)
  endif()
  if(KESTRANE_BUILD_TESTS)
    kestrane_precompiled_header_target(KestranePchTests
      HEADERS ${KESTRANE_PCH_TESTS_HEADERS} LIBS ${core_libs} Qt6::Gui Qt6::Widgets GTest::gtest GTest::gmock)
  endif()
endfunction()

# Optimised builds compile the code that waits on the user for size
# (kestrane_optimize_for_size); a debug build compiles everything alike.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(KESTRANE_SIZE_OPTIMIZED_BUILD ON)
  # Each function and object in a section of its own, so that the executable's
  # link leaves out what nothing calls (KestraneMac links --gc-sections): a
  # library's unity sources otherwise bring all of their code along with the
  # one function used.
  add_compile_options(-ffunction-sections -fdata-sections)
else()
  set(KESTRANE_SIZE_OPTIMIZED_BUILD OFF)
endif()

# kestrane_optimize_for_size(TARGET ...): in an optimised build these
# targets' own sources are compiled for size (-Os) instead of the build
# type's -O2, with the shared precompiled header made the same way.
function(kestrane_optimize_for_size)
  if(NOT KESTRANE_SIZE_OPTIMIZED_BUILD)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Os)
    if(NOT KESTRANE_PRECOMPILED_HEADERS)
      continue()
    endif()
    get_target_property(donor ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(donor STREQUAL "KestranePchCore" OR donor STREQUAL "KestranePchWidgets")
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor}Size)
    endif()
  endforeach()
endfunction()

# kestrane_use_precompiled_header(TARGET): the shared header that fits what
# the target links directly (tests, widgets, else core).
function(kestrane_use_precompiled_header target)
  if(NOT KESTRANE_PRECOMPILED_HEADERS OR NOT TARGET KestranePchCore)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    set(libs "")
  endif()
  if(TARGET KestranePchTests AND ("GTest::gtest" IN_LIST libs OR "KestraneTestSupport" IN_LIST libs))
    set(donor KestranePchTests)
  elseif("Qt6::Widgets" IN_LIST libs)
    set(donor KestranePchWidgets)
  else()
    set(donor KestranePchCore)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Built with AddressSanitizer and UndefinedBehaviorSanitizer (its own build
# folder, build/sanitize: scripts/test-sanitize.sh). Set for the whole
# directory tree, so the shared precompiled headers are made with the same
# flags as the targets that reuse them, as GCC requires. Less the null-pointer
# checks: with them GCC 12 no longer takes a global's address for non-null in
# constant expressions and refuses the constexpr QLatin1String of a constexpr
# char array; a null dereference still stops the run, reported by
# AddressSanitizer.
option(KESTRANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KESTRANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,nonnull-attribute,returns-nonnull-attribute -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# libpulse's compile flags define _REENTRANT, and GCC uses a precompiled header
# only where every macro has the value it was made with: every target defines
# it alike (glibc no longer reads it).
add_compile_definitions(_REENTRANT)

# Moc follows every include of the header it reads, down through the standard
# library and the system headers, only to learn their macros: about a second
# of CPU for each header, most of it in headers it has no use for. What it
# writes depends on Qt's headers (their Q_MOC_INCLUDE lines, say) and the
# project's, not on the compiler's own include directories (the standard
# library, /usr/include with nlohmann/json and the rest): the targets' moc runs
# without those, through a small script. For the 263 headers moc reads that
# took 250 CPU-seconds instead of 78, for the same files written. (A header
# whose meta-object declarations used a macro defined under those directories
# would need them back.)
function(kestrane_automoc_executable target)
  get_property(script GLOBAL PROPERTY KESTRANE_MOC_SCRIPT)
  if(NOT script)
    get_target_property(moc Qt6::moc LOCATION)
    set(script "${CMAKE_BINARY_DIR}/KestraneMoc/moc")
    set(skipped "")
    foreach(directory IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      string(APPEND skipped "    '-I${directory}') ;;\n")
    endforeach()
    file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [[#!/usr/bin/env bash
# Moc without the compiler's own include directories (KestraneBuildCost.cmake).
arguments=()
for argument in "$@"; do
  case "$argument" in
@skipped@    *) arguments+=("$argument") ;;
  esac
done
exec '@moc@' "${arguments[@]}"
]])
    file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY KESTRANE_MOC_SCRIPT "${script}")
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${script}")
endfunction()
