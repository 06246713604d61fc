# Fuzzing of the parsers of outside files (tests/fuzz/<target>/, each with a committed corpus).
#   -DTOLVANE_FUZZ=ON, with clang (apt-get install clang libclang-rt-14-dev): all our code is built
#   with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, and each target is a
#   libFuzzer program; run it with its corpus folder, for example
#     build-fuzz/fuzz/fuzz_pdf_flatten -jobs=1 -max_total_time=600 -rss_limit_mb=512 tests/fuzz/fuzz_pdf_flatten/corpus
#   (an input that makes us build more than 512 MB is a finding: outside files are capped well below)
#   Otherwise each target is a plain program that CTest runs over its corpus, so every case that
#   once failed is replayed by every build.
option(TOLVANE_FUZZ "Build the fuzz targets for libFuzzer with ASan and UBSan (clang only)" OFF)
if(TOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOLVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

#   tolvane_add_fuzz_target(NAME <name> SOURCES <files> LIBS <libs>)
function(tolvane_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(corpus "${PROJECT_SOURCE_DIR}/tests/fuzz/${F_NAME}/corpus")
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE tolvane_settings ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  if(TOLVANE_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} -runs=0 ${corpus})
  else()
    target_sources(${F_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME} ${corpus})
  endif()
  set_tests_properties(${F_NAME}_corpus PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
