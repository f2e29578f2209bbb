# Helpers shared by every subsystem's CMakeLists.txt.

# The msgpack-cxx target name differs between packagings.
if(TARGET msgpack-cxx OR EMSCRIPTEN)
  set(BURROW_MSGPACK msgpack-cxx)
else()
  set(BURROW_MSGPACK msgpackc-cxx)
endif()

function(burrow_enabled name out)
  if(BURROW_COMPONENTS STREQUAL "all" OR name IN_LIST BURROW_COMPONENTS)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# Adds a component's source folder and, when present, its mirror under tests/.
function(burrow_component name dir)
  burrow_enabled(${name} enabled)
  if(enabled AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    if(NOT BURROW_FUZZ AND NOT EMSCRIPTEN AND EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/CMakeLists.txt)
      add_subdirectory(tests/${dir} ${CMAKE_BINARY_DIR}/tests/${dir})
    endif()
  endif()
endfunction()

function(burrow_optional_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# burrow_asio_sources(a.cpp ...): translation units that instantiate Beast and asio
# keep line tables only (-g1) in the builds with debug info. Full DWARF for those
# templates doubles their compile time (minutes each on a 2-core machine) and most of
# the build's disk use; backtraces and profiles still get file and line.
function(burrow_asio_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug,RelWithDebInfo>:-g1>")
endfunction()

find_package(GTest QUIET)

# The test folders whose code runs on several threads: their unit tests also get
# the label "tsan" and run in the ThreadSanitizer build.
set(BURROW_TSAN_TEST_DIRS tests/server tests/net tests/engine/net tests/engine/core)

# burrow_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS unit|e2e] [TIMEOUT s] [SINGLE_THREADED])
# One GoogleTest executable, registered with ctest. Label "unit" (the default)
# also runs in the sanitizer build; "e2e" runs only in the normal build.
# SINGLE_THREADED keeps a test of a threaded folder out of the ThreadSanitizer build
# (one thread, and a link that would pull the whole game into that build).
function(burrow_test name)
  cmake_parse_arguments(T "SINGLE_THREADED" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(BURROW_SANITIZE AND NOT "unit" IN_LIST T_LABELS)
    return()
  endif()
  if("unit" IN_LIST T_LABELS AND NOT T_SINGLE_THREADED)
    file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(dir ${BURROW_TSAN_TEST_DIRS})
      if(here STREQUAL dir OR here MATCHES "^${dir}/")
        list(APPEND T_LABELS tsan)
      endif()
    endforeach()
  endif()
  if(BURROW_TSAN AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  if("unit" IN_LIST T_LABELS)
    add_dependencies(burrow_unit_tests ${name})
  endif()
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(burrow_tsan_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "BURROW_SOURCE_DIR=${CMAKE_SOURCE_DIR};BURROW_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# burrow_fuzz(NAME SOURCES a.cpp LIBS lib...): a libFuzzer target whose seed corpus
# lives in fuzz/corpus/NAME (name without the fuzz- prefix).
function(burrow_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# burrow_test_variant(NAME SUFFIX VAR=VALUE...): runs test NAME once more as
# NAME-SUFFIX with extra environment (for example a forced fallback path).
function(burrow_test_variant name suffix)
  if(NOT TEST ${name})
    return()
  endif()
  get_test_property(${name} LABELS labels)
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} TIMEOUT timeout)
  add_test(NAME ${name}-${suffix} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name}-${suffix} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    ENVIRONMENT "${env};${ARGN}")
endfunction()
