# The default report templates: each folder under reports/templates_src holds the WordprocessingML
# parts of one template, kept readable in the repository; the build zips each into
# reports/templates/<name>.docx, where the program looks for them (data_path resolves to the source
# tree in a development build). The generated files stay out of git.
file(GLOB template_dirs LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/reports/templates_src/*")
set(template_outputs)
foreach(dir ${template_dirs})
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  get_filename_component(name "${dir}" NAME)
  set(output "${PROJECT_SOURCE_DIR}/reports/templates/${name}.docx")
  file(GLOB_RECURSE parts CONFIGURE_DEPENDS "${dir}/*")
  # [Content_Types].xml goes first, as Word writes it.
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_SOURCE_DIR}/reports/templates"
    COMMAND ${CMAKE_COMMAND} -E chdir "${dir}" ${CMAKE_COMMAND} -E tar cf "${output}" --format=zip --
            "[Content_Types].xml" _rels docProps word
    DEPENDS ${parts}
    COMMENT "Building report template ${name}.docx"
    VERBATIM)
  list(APPEND template_outputs "${output}")
endforeach()
add_custom_target(report_templates ALL DEPENDS ${template_outputs})
