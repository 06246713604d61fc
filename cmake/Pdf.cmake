# PDF work in tolvane_core (src/pdf) runs on qpdf; its headers stay private to our sources. GLOBAL:
# the tests, benchmarks and fuzz targets look into PDFs with it too.
find_package(qpdf REQUIRED GLOBAL)
target_link_libraries(tolvane_core PRIVATE qpdf::libqpdf)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # Older clang with libstdc++ 12 cannot compile qpdf's JSON.hh as C++20 (a vector of a class that
  # is still incomplete); the sources that include qpdf build as C++17 there (the fuzzing builds).
  file(GLOB pdf_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/pdf/*.cpp")
  set_source_files_properties(${pdf_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -std=gnu++17)
endif()

# Generated PDFs for the tests, the benchmarks and the fuzz corpora (written with qpdf directly, so a
# fault in our PDF code cannot hide in its own fixtures).
add_library(tolvane_pdf_fixtures STATIC
  "${PROJECT_SOURCE_DIR}/tools/pdf/pdf_fixtures.cpp" "${PROJECT_SOURCE_DIR}/tools/pdf/pdf_fixtures.h")
target_include_directories(tolvane_pdf_fixtures PUBLIC "${PROJECT_SOURCE_DIR}/tools/pdf")
target_link_libraries(tolvane_pdf_fixtures PUBLIC tolvane_settings Qt6::Core Qt6::Gui PRIVATE qpdf::libqpdf)

# Regenerates the seed corpora of the PDF fuzz targets: make_pdf_fuzz_corpus tests/fuzz
add_executable(make_pdf_fuzz_corpus "${PROJECT_SOURCE_DIR}/tools/pdf/make_fuzz_corpus.cpp")
target_link_libraries(make_pdf_fuzz_corpus PRIVATE tolvane_pdf_fixtures)
set_target_properties(make_pdf_fuzz_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tools")
