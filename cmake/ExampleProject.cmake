# The PDFs of the worked example study (P&ID sheets, documents, closeout attachments), drawn by our own
# generator into data/PIDs, data/docs and data/attachments, where the program looks for them (data_path
# resolves to the source tree in a development build). The generated files stay out of git.
add_executable(make_example_pdfs "${PROJECT_SOURCE_DIR}/tools/example/make_example_pdfs.cpp")
target_link_libraries(make_example_pdfs PRIVATE tolvane_settings Qt6::Gui)
set_target_properties(make_example_pdfs PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tools")

set(example_data "${PROJECT_SOURCE_DIR}/data")
set(example_pdfs
  "${example_data}/PIDs/P&ID 001 BAY SIDE PUMPS.pdf"
  "${example_data}/PIDs/P&ID 002 INLET SEPARATOR.pdf"
  "${example_data}/PIDs/P&ID 003 STABILISER FEED HEATER.pdf"
  "${example_data}/PIDs/P&ID 004 FUEL GAS KO DRUM.pdf"
  "${example_data}/docs/NE-OP-1101 CONDENSATE PUMPS OPERATING PROCEDURE.pdf"
  "${example_data}/docs/NE-CE-1001 INLET FACILITIES CAUSE AND EFFECT.pdf"
  "${example_data}/attachments/NE-CALC-2207 E-102 TUBE RUPTURE RELIEF CHECK.pdf"
  "${example_data}/attachments/NE-TQ-0415 P-101 MINIMUM FLOW.pdf"
  "${example_data}/attachments/NE-OP-1101 REV B CHANGE RECORD.pdf")
add_custom_command(OUTPUT ${example_pdfs}
  # Whatever this one-shot tool leaves allocated at exit says nothing about the PDFs it wrote, so a
  # sanitizer build does not fail on it.
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "QT_LOGGING_RULES=qt.qpa.*=false" ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:make_example_pdfs> "${example_data}"
  DEPENDS make_example_pdfs
  COMMENT "Drawing the example study's PDFs"
  VERBATIM)
add_custom_target(example_pdfs ALL DEPENDS ${example_pdfs})
