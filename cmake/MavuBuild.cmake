# Shared build rules: warnings, ccache, linker, precompiled headers, areas,
# test suites and benchmarks.

find_program(MAVU_CCACHE ccache)
if(MAVU_CCACHE)
  # Precompiled headers and ccache only get along with these sloppiness flags.
  # Paths are hashed relative to the checkout (and the working folder not at
  # all), so clones in other folders share hits. The default, asan and tsan
  # trees of a few checkouts outgrow ccache's 5 GB default. The inode cache
  # keeps the hash of each unchanged file: without it every hit reads the
  # precompiled header (over 100 MB) again, most of a cached build's time.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_INODECACHE=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_MAXSIZE=10G ${MAVU_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# lld links the suites several times faster than GNU ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MAVU_HAVE_LLD)
if(MAVU_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Thin static libraries: the archive lists its objects instead of copying them
# (the areas' libraries carry full debug information; every copy was work).
if(CMAKE_AR MATCHES "(^|/)ar$")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

add_compile_options(-Wall -Wextra -Werror)
# pkg-config's flags for GStreamer and SDL bring -pthread (_REENTRANT) to some
# targets; with it everywhere one precompiled header fits them all (glibc has
# no separate thread library any more, so this changes no code).
add_compile_options(-pthread)
# No bare signals/slots/emit: GLib-based headers (GStreamer) use those names.
add_compile_definitions(QT_NO_KEYWORDS)

# Suites and benchmarks carry no full debug information (half their compile
# time and most of the tree's size); Debug builds keep line tables so the
# sanitizers' reports still name lines. tests/ and bench/ apply this to every
# target they make.
set(MAVU_TEST_COMPILE_OPTIONS $<IF:$<CONFIG:Debug>,-g1,-g0>)
# The areas' libraries they link do carry it: outside Debug the programs drop
# it when linked (symbols stay, so backtraces and profiles still name
# functions). Each suite was over 400 MB, the default tree over 15 GB.
set(MAVU_TEST_LINK_OPTIONS $<$<NOT:$<CONFIG:Debug>>:LINKER:--strip-debug>)
# Suites' own code is optimised lightly outside Debug: the code under test,
# in the areas' libraries, keeps the build type's level, while -O2 on the
# suites' units was a third more of their compile time for nothing they
# check. Benchmarks keep the build type's level: they are timed from the bench
# preset (-O2, scripts/bench), while the other presets only build and start them.
set(MAVU_SUITE_COMPILE_OPTIONS ${MAVU_TEST_COMPILE_OPTIONS} $<$<NOT:$<CONFIG:Debug>>:-O1>)

# Precompiled headers: one per flag set, compiled once and reused by every
# target of that set (one per target was over a third of a clean build).
# GCC takes a header only when the options that shape it match (-fPIC against
# -fPIE, debug information, optimisation), so the sets are:
#   product    libraries of the deliverables
#   widgets    those of them that draw: the areas under app/screens and
#              app/widgets (cmake/mavu_pch_widgets.h: also the widget and
#              painting headers; their module defines are Qt Widgets')
#   test       libraries of the suites
#   test_exe   other programs under tests/ (the local gateway, peers)
#   suite      the suite programs (cmake/mavu_pch_suite.h: the widgets set
#              and GoogleTest; every suite links Qt's Widgets and Test
#              through mavu_test_support, whose module defines it must match)
#   bench      libraries of the benchmarks
#   bench_exe  the benchmark programs
# A mismatch is an error (-Winvalid-pch under -Werror), never a silent slowdown.
# Called once from the top-level list, after Qt is found.
function(mavu_add_pch_targets)
  set(stub ${CMAKE_BINARY_DIR}/mavu_pch_stub.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "int main() { return 0; }\n")
  add_library(mavu_pch_product STATIC ${stub})
  add_library(mavu_pch_widgets STATIC ${stub})
  add_library(mavu_pch_test STATIC ${stub})
  add_executable(mavu_pch_test_exe ${stub})
  add_executable(mavu_pch_suite ${stub})
  set(targets mavu_pch_product mavu_pch_widgets mavu_pch_test mavu_pch_test_exe mavu_pch_suite)
  if(MAVU_BUILD_BENCH)
    add_library(mavu_pch_bench STATIC ${stub})
    add_executable(mavu_pch_bench_exe ${stub})
    list(APPEND targets mavu_pch_bench mavu_pch_bench_exe)
    target_compile_options(mavu_pch_bench PRIVATE ${MAVU_TEST_COMPILE_OPTIONS})
    target_compile_options(mavu_pch_bench_exe PRIVATE ${MAVU_TEST_COMPILE_OPTIONS})
  endif()
  foreach(target IN LISTS targets)
    target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core)
    set(header ${CMAKE_SOURCE_DIR}/cmake/mavu_pch.h)
    if(target STREQUAL "mavu_pch_suite")
      set(header ${CMAKE_SOURCE_DIR}/cmake/mavu_pch_suite.h)
    elseif(target STREQUAL "mavu_pch_widgets")
      set(header ${CMAKE_SOURCE_DIR}/cmake/mavu_pch_widgets.h)
      target_link_libraries(${target} PRIVATE Qt6::Widgets)
    endif()
    target_precompile_headers(${target} PRIVATE ${header})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  endforeach()
  target_compile_options(mavu_pch_test PRIVATE ${MAVU_SUITE_COMPILE_OPTIONS})
  target_compile_options(mavu_pch_test_exe PRIVATE ${MAVU_SUITE_COMPILE_OPTIONS})
  target_compile_options(mavu_pch_suite PRIVATE ${MAVU_SUITE_COMPILE_OPTIONS})
endfunction()

# Gives a target the precompiled header of its flag set: suite code is what
# lives under tests/, benchmark code what lives under bench/. SUITE: a suite
# program (mavu_add_test).
function(mavu_use_pch target)
  cmake_parse_arguments(ARG "SUITE" "" "" ${ARGN})
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  if(dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
    set(kind test)
    if(CMAKE_MATCH_1 STREQUAL "bench")
      set(kind bench)
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind ${kind}_exe)
    endif()
    if(ARG_SUITE)
      set(kind suite)
      # The suites' header needs GoogleTest, found only once the suites are
      # configured; its module defines are those of mavu_test_support.
      get_property(linked GLOBAL PROPERTY MAVU_PCH_SUITE_LINKED)
      if(NOT linked)
        target_link_libraries(mavu_pch_suite PRIVATE GTest::gmock GTest::gtest Qt6::Test Qt6::Widgets)
        set_property(GLOBAL PROPERTY MAVU_PCH_SUITE_LINKED TRUE)
      endif()
    endif()
  elseif(type STREQUAL "EXECUTABLE")
    message(FATAL_ERROR "${target}: no precompiled header set for product programs")
  elseif(dir MATCHES "^${CMAKE_SOURCE_DIR}/app/(screens|widgets)/")
    set(kind widgets)
  else()
    set(kind product)
  endif()
  target_precompile_headers(${target} REUSE_FROM mavu_pch_${kind})
endfunction()

# The application's areas are unity builds (a handful of units compiled as
# one) in every preset: most of their time was each unit parsing the same Qt
# headers again. The sanitizer presets make every target a unity build; the
# default preset only the areas (MAVU_UNITY_AREAS). A unity build merges the
# anonymous namespaces of a batch, so the sources of one area never define
# the same unit-local name (helper, constant or type alias) twice: a helper
# two sources share lives once in a header of the area (or a lower one), and
# helpers that differ have names that say how. Even a differing overload is
# wrong here, as a batch could pick another source's.
option(MAVU_UNITY_AREAS "Build the application's areas as unity builds" OFF)

# The sanitizer presets build the areas as shared libraries: each suite then
# links a few megabytes of its own instead of a copy of every area it reaches
# (over 200 MB a suite under AddressSanitizer: a 25 GB tree, and most of its
# link time). The default preset keeps static areas, linked into data/app.so.
option(MAVU_SHARED_AREAS "Build the application's areas as shared libraries" OFF)
if(MAVU_SHARED_AREAS)
  set(MAVU_AREA_LIBRARY_TYPE SHARED)
else()
  set(MAVU_AREA_LIBRARY_TYPE STATIC)
endif()

# Every area of the application is one library linked into data/app.so.
#   mavu_add_area(<area> SOURCES ... [DEPS ...])
# creates the target mavu_<area>, includes app/ as its include root and adds
# it to the application library.
function(mavu_add_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target mavu_${area})
  add_library(${target} ${MAVU_AREA_LIBRARY_TYPE} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_DEPS})
  mavu_use_pch(${target})
  # Batches of 16 in every preset: doubling them from 8 took a fifth off an
  # area's compile time (each unit parses the area's headers once), while a
  # change to one source recompiles 16.
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  if(MAVU_UNITY_AREAS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    # A unit's own types used by a header of the batch's other units.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_property(GLOBAL APPEND PROPERTY MAVU_APP_AREAS ${target})
endfunction()

# Sanitizer builds run several times slower: their presets stretch every
# suite's ctest time-out by this factor, and suites read it from the
# environment (tests/support/test_time.h) to stretch their own limits.
set(MAVU_TEST_TIME_SCALE 1 CACHE STRING "Factor of the suites' time limits")

# One GoogleTest suite, one ctest entry.
#   mavu_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [LABELS ...] [DISPLAY]
#                 [WRAPPER command ...])
# The suite runs offscreen with a QApplication made by tests/support's main;
# with DISPLAY, on an X server of its own under xvfb-run; with WRAPPER, as
# the last argument of that command (a network namespace of its own).
# MAVU_SKIP_SANITIZE_SUITES: a suite labelled "sanitize" runs in its strongest
# form only, under the sanitizer presets. Here its program is still defined
# (folders add defines and dependencies to it) but built only on demand, and
# ctest has no entry for it. scripts/test sets it for the default tree; the
# default preset itself keeps every suite, for work on one of them.
option(MAVU_SKIP_SANITIZE_SUITES "Leave the suites labelled sanitize to the sanitizer presets" OFF)

function(mavu_add_test name)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS;WRAPPER" ${ARGN})
  set(skipped FALSE)
  if(MAVU_SKIP_SANITIZE_SUITES AND "sanitize" IN_LIST ARG_LABELS)
    set(skipped TRUE)
  endif()
  if(skipped)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE mavu_test_support ${ARG_LIBS})
  target_link_options(${name} PRIVATE ${MAVU_TEST_LINK_OPTIONS})
  mavu_use_pch(${name} SUITE)
  # Suites labelled "sanitize" / "tsan" run under the asan / tsan presets,
  # which build only these aggregate targets.
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(mavu_sanitize_suites ${name})
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(mavu_tsan_suites ${name})
  endif()
  if(skipped)
    return()
  endif()
  if(ARG_DISPLAY)
    # A suite that needs OpenGL runs on an X server of its own (Xvfb, Mesa's
    # software renderer); the offscreen platform has no GL.
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    list(APPEND ARG_ENV QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1)
  elseif(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${MAVU_TEST_TIME_SCALE}")
  # Each suite has a temporary folder of its own: suites that run side by side
  # must not see each other's temporary files.
  set(_tmp ${CMAKE_BINARY_DIR}/test-tmp/${name})
  file(MAKE_DIRECTORY ${_tmp})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MAVU_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output;TMPDIR=${_tmp};MAVU_TEST_TIME_SCALE=${MAVU_TEST_TIME_SCALE};${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# One Google Benchmark program.
#   mavu_add_benchmark(<name> SOURCES ... [LIBS ...] [MAIN core|widgets] [NO_PCH])
# scripts/bench runs every program listed in <build>/benchmarks.txt (written
# by bench/); the test command runs each once for a single iteration (ctest
# label "bench_smoke"), so a benchmark that no longer starts fails, while its
# timings never decide anything. A benchmark that reports an error fails too.
# MAIN: the shared main (bench/support) with a core or an off-screen widgets
# application. NO_PCH: for programs without Qt.
function(mavu_add_benchmark name)
  cmake_parse_arguments(ARG "NO_PCH" "MAIN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  target_link_options(${name} PRIVATE ${MAVU_TEST_LINK_OPTIONS})
  if(ARG_MAIN)
    target_link_libraries(${name} PRIVATE mavu_bench_main_${ARG_MAIN})
  endif()
  if(NOT ARG_NO_PCH)
    mavu_use_pch(${name})
  endif()
  # Each run gets a temporary folder of its own: the programs put their
  # scratch files under it.
  set(tmp ${CMAKE_BINARY_DIR}/bench-tmp/${name})
  file(MAKE_DIRECTORY ${tmp})
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0)
  set_tests_properties(${name}_smoke PROPERTIES
    LABELS bench_smoke
    TIMEOUT 300
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
    # A smoke run only shows the program works: sizes shrink where a
    # program reads this (mavuBenchSize).
    ENVIRONMENT "TMPDIR=${tmp};MAVU_BENCH_SMOKE=1")
  set_property(GLOBAL APPEND PROPERTY MAVU_BENCHMARKS ${name})
  add_dependencies(mavu_benchmarks ${name})
endfunction()

# Writes <build>/benchmarks.txt: the path of every benchmark program, one a line.
function(mavu_write_benchmark_list)
  get_property(names GLOBAL PROPERTY MAVU_BENCHMARKS)
  set(files "")
  foreach(name IN LISTS names)
    list(APPEND files "$<TARGET_FILE:${name}>")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/benchmarks.txt CONTENT "$<JOIN:${files},\n>\n")
endfunction()

# Sets <out> to every target the project's folders define.
function(mavu_all_targets out)
  set(all "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# A target none of whose headers declares a Qt object still gets automoc's
# collecting unit, empty then; with the precompiled header it took a second
# (loading the header) for nothing, in most suites and benchmarks. Automoc
# reads the headers among the sources and those beside a source of the same
# name. One missed here only compiles without the precompiled header.
function(mavu_skip_pch_of_empty_moc_unit target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(headers "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      return()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source ${source_dir}/${source})
    endif()
    if(source MATCHES "\\.(h|hpp|hxx)$")
      list(APPEND headers ${source})
    elseif(source MATCHES "^(.*)\\.(cpp|cc|cxx)$")
      foreach(suffix .h _p.h .hpp .hxx)
        if(EXISTS ${CMAKE_MATCH_1}${suffix})
          list(APPEND headers ${CMAKE_MATCH_1}${suffix})
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${header})
      return()
    endif()
    file(STRINGS ${header} declared REGEX "Q_(OBJECT|GADGET|NAMESPACE)")
    if(declared)
      return()
    endif()
  endforeach()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Points every target's automoc and autorcc at the wrappers in cmake/ (moc
# without the system include folders, rcc with a fixed time stamp). Called
# once from the top-level list, after every folder.
function(mavu_use_generator_wrappers)
  get_target_property(MAVU_MOC_REAL Qt6::moc IMPORTED_LOCATION)
  get_target_property(MAVU_RCC_REAL Qt6::rcc IMPORTED_LOCATION)
  get_target_property(qt_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(qcoro_dirs QCoro6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(kept ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${qt_dirs} ${qcoro_dirs})
  list(FILTER kept EXCLUDE REGEX "NOTFOUND$|^$")
  list(REMOVE_ITEM kept ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} /usr/include /usr/local/include)
  list(TRANSFORM kept PREPEND "'")
  list(TRANSFORM kept APPEND "'")
  list(JOIN kept " " MAVU_MOC_KEPT)
  foreach(tool moc rcc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/mavu_${tool}.in ${CMAKE_BINARY_DIR}/mavu_${tool} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  mavu_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/mavu_moc)
      mavu_skip_pch_of_empty_moc_unit(${target})
    endif()
    get_target_property(autorcc ${target} AUTORCC)
    if(autorcc)
      set_property(TARGET ${target} PROPERTY AUTORCC_EXECUTABLE ${CMAKE_BINARY_DIR}/mavu_rcc)
    endif()
  endforeach()
endfunction()

# Every other target of more than one C++ source is a unity build too, in
# every preset that builds the areas so (suites, their fixtures and the local
# gateway, benchmarks, the engine and the host): a suite's sources each parsed
# GoogleTest, the area headers under test and the gateway's again. The same
# rule as for the areas holds: sources of one target never define the same
# unit-local name twice. Single-source targets stay as they are (a unity file
# of one source saves nothing). Called once from the top-level list, after
# every folder.
function(mavu_unity_multi_source_targets)
  if(NOT MAVU_UNITY_AREAS AND NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  mavu_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target MATCHES "^mavu_pch_")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # A unit's own types used by a header of the batch's other units.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()

if(NOT TARGET mavu_sanitize_suites)
  add_custom_target(mavu_sanitize_suites)
  add_custom_target(mavu_tsan_suites)
  # Every benchmark program: what the bench preset builds (scripts/bench).
  add_custom_target(mavu_benchmarks)
endif()
