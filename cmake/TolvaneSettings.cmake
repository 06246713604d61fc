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

# The test classes of one folder build into one executable, tests_<folder> (created by
# tests/CMakeLists.txt); each class stays a CTest test of its own, `tests_<folder> <name>`, labelled
# with its folder (`ctest -L core`). Linking one executable per folder instead of one per class is
# most of what a fresh build saves.
#   tolvane_add_tests(<name>...)   the classes of <name>.cpp in the calling folder
function(tolvane_add_tests)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(exe tests_${folder})
  set(env "QT_QPA_PLATFORM=offscreen" "QT_LOGGING_RULES=qt.qpa.*=false" ${TOLVANE_SANITIZER_ENV})
  foreach(name ${ARGN})
    target_sources(${exe} PRIVATE ${name}.cpp)
    add_test(NAME ${name} COMMAND ${exe} ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS ${folder})
  endforeach()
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
