# The demo projects: one project file per demo, made from resources/demos and
# the beat sources at build time into the program folder.
add_executable(cantiva-makedemos ${CMAKE_CURRENT_LIST_DIR}/MakeDemos.cpp)
target_link_libraries(cantiva-makedemos PRIVATE cantiva_core)

file(GLOB DEMO_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/demos/*.demo)
file(GLOB DEMO_BEAT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/beats/*.beat)
set(DEMO_FILES "")
foreach(src ${DEMO_SOURCES})
  get_filename_component(name "${src}" NAME_WLE)
  list(APPEND DEMO_FILES "${CANTIVA_DATA_DIR}/${name}.ctv")
endforeach()

add_custom_command(
  OUTPUT ${DEMO_FILES}
  COMMAND cantiva-makedemos ${CANTIVA_DATA_DIR} ${CMAKE_SOURCE_DIR}/resources/beats ${DEMO_SOURCES}
  DEPENDS cantiva-makedemos ${DEMO_SOURCES} ${DEMO_BEAT_SOURCES}
  COMMENT "Making the demo projects"
  VERBATIM)
add_custom_target(demos ALL DEPENDS ${DEMO_FILES})
add_dependencies(demos cantiva_data)
add_dependencies(cantiva demos)
# The tests read the demo files; their target is made after the tools.
cmake_language(DEFER CALL add_dependencies cantiva_tests demos)
