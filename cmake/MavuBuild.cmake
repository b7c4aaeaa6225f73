# Shared build rules: warnings, ccache, precompiled headers, areas and test suites.

find_program(MAVU_CCACHE ccache)
if(MAVU_CCACHE)
  # Precompiled headers and ccache only get along with these sloppiness flags.
  # Paths are hashed relative to the checkout (and the working folder not at
  # all), so clones in other folders share hits.
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${MAVU_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_compile_options(-Wall -Wextra -Werror)
# No bare signals/slots/emit: GLib-based headers (GStreamer) use those names.
add_compile_definitions(QT_NO_KEYWORDS)

# Applies the project's precompiled Qt headers to a target.
function(mavu_use_pch target)
  target_precompile_headers(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/mavu_pch.h)
endfunction()

# Every area of the application is one static library linked into data/app.so.
#   mavu_add_area(<area> SOURCES ... [DEPS ...])
# creates the target mavu_<area>, includes app/ as its include root and adds
# it to the application library.
function(mavu_add_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target mavu_${area})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_DEPS})
  mavu_use_pch(${target})
  set_property(GLOBAL APPEND PROPERTY MAVU_APP_AREAS ${target})
endfunction()

# One GoogleTest suite, one ctest entry.
#   mavu_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [LABELS ...])
# The suite runs offscreen with a QApplication made by tests/support's main.
function(mavu_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mavu_test_support ${ARG_LIBS})
  mavu_use_pch(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MAVU_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output;${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # Suites labelled "sanitize" / "tsan" run again under the asan / tsan presets,
  # which build only these aggregate targets.
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(mavu_sanitize_suites ${name})
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(mavu_tsan_suites ${name})
  endif()
endfunction()

if(NOT TARGET mavu_sanitize_suites)
  add_custom_target(mavu_sanitize_suites)
  add_custom_target(mavu_tsan_suites)
endif()
