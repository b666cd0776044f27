# The beat library: one project file per beat, made from resources/beats at
# build time into the program folder.
add_executable(cantiva-makebeats ${CMAKE_CURRENT_LIST_DIR}/MakeBeats.cpp)
target_link_libraries(cantiva-makebeats PRIVATE cantiva_core)

file(GLOB BEAT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/beats/*.beat)
set(BEAT_FILES "")
foreach(src ${BEAT_SOURCES})
  get_filename_component(name "${src}" NAME_WLE)
  list(APPEND BEAT_FILES "${CANTIVA_DATA_DIR}/${name}.ctv")
endforeach()

add_custom_command(
  OUTPUT ${BEAT_FILES}
  COMMAND cantiva-makebeats ${CANTIVA_DATA_DIR} ${BEAT_SOURCES}
  DEPENDS cantiva-makebeats ${BEAT_SOURCES}
  COMMENT "Making the beat library"
  VERBATIM)
add_custom_target(beats ALL DEPENDS ${BEAT_FILES})
add_dependencies(beats cantiva_data)
add_dependencies(cantiva beats)
# The tests read the beat files; their target is made after the tools.
cmake_language(DEFER CALL add_dependencies cantiva_tests beats)
