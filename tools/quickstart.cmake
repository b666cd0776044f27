# The quick-start guide: resources/help rendered to PDF at build time, with
# pictures of the main window as the current code builds it.
add_executable(cantiva-makequickstart ${CMAKE_CURRENT_LIST_DIR}/MakeQuickStart.cpp)
target_link_libraries(cantiva-makequickstart PRIVATE cantiva_core)

set(QUICKSTART_SOURCE ${CMAKE_SOURCE_DIR}/resources/help/quickstart.html)
set(QUICKSTART_SONG "${CANTIVA_DATA_DIR}/Demo song in C3_2.ctv")
set(QUICKSTART_PDF ${CANTIVA_DATA_DIR}/CantivaQuickStart.pdf)
# Qt converts images on its own thread pool, which an uninstrumented Qt makes
# ThreadSanitizer report as races; the guide is data, not code under test.
add_custom_command(
  OUTPUT ${QUICKSTART_PDF}
  COMMAND ${CMAKE_COMMAND} -E env TSAN_OPTIONS=report_bugs=0 $<TARGET_FILE:cantiva-makequickstart> ${QUICKSTART_PDF} ${QUICKSTART_SOURCE} ${QUICKSTART_SONG} RockBeat_5
  DEPENDS cantiva-makequickstart ${QUICKSTART_SOURCE} ${QUICKSTART_SONG} demos beats
  COMMENT "Rendering the quick-start guide"
  VERBATIM)
add_custom_target(quickstart ALL DEPENDS ${QUICKSTART_PDF})
add_dependencies(quickstart cantiva_data)
add_dependencies(cantiva quickstart)
cmake_language(DEFER CALL add_dependencies cantiva_tests quickstart)
