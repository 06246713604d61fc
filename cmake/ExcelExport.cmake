# libxlsxwriter for the Excel export in tolvane_core. GLOBAL: the benchmark writes with it directly.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::XLSXWRITER)
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
endif()
target_link_libraries(tolvane_core PRIVATE PkgConfig::XLSXWRITER)
