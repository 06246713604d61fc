# The Word template engine (src/docx) on libzip and pugixml. GLOBAL: the tests and fuzz targets build
# and read back small documents with both. libzip through pkg-config: Debian's CMake package of
# libzip names its command-line tools, which live in another package (libzip-tools).
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::LIBZIP)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
endif()
if(NOT TARGET pugixml::pugixml)
  find_package(pugixml REQUIRED GLOBAL)
endif()
target_link_libraries(tolvane_core PRIVATE PkgConfig::LIBZIP pugixml::pugixml)
