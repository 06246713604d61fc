# Shared compile settings for every target of ours.
add_library(tolvane_settings INTERFACE)
target_compile_features(tolvane_settings INTERFACE cxx_std_20)
target_compile_options(tolvane_settings INTERFACE
  -Wall -Wextra -pedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${TOLVANE_WERROR}>:-Werror>)
target_compile_definitions(tolvane_settings INTERFACE
  QT_USE_QSTRINGBUILDER QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  POINTERHOLDER_TRANSITION=4)

# Resolves assets and writable data against the source tree when run from the build tree.
set(TOLVANE_TREE_DEFINITIONS
  TOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TOLVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")

# One executable per test class, each registered with CTest.
#   tolvane_add_test(NAME <name> SOURCES <files> LIBS <libs> [GUI])
function(tolvane_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  # Tests of one folder share one precompiled header, built once with their exact flags.
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(pch_host "${folder}_tests_pch")
  if(NOT TARGET ${pch_host})
    add_library(${pch_host} OBJECT "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
    target_link_libraries(${pch_host} PRIVATE tolvane_settings tolvane_test_support ${T_LIBS} Qt6::Test)
    target_precompile_headers(${pch_host} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch.h" <QtTest>)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tolvane_settings tolvane_test_support ${T_LIBS} Qt6::Test)
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  target_precompile_headers(${T_NAME} REUSE_FROM ${pch_host})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=qt.qpa.*=false" ${TOLVANE_SANITIZER_ENV})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer for every target of ours (-DTOLVANE_SANITIZE=ON).
# Any report fails the program: undefined behaviour does not continue, leaks are reported at exit.
# Allocation stacks are unwound fully: Qt is built without frame pointers, and the suppressions of
# its own leaks must see the Qt function that allocated.
option(TOLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOLVANE_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(tolvane_settings INTERFACE ${sanitize_flags})
  target_link_options(tolvane_settings INTERFACE ${sanitize_flags})
  set(TOLVANE_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:malloc_context_size=16"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endif()
