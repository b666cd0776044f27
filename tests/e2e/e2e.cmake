# The end-to-end test: the real program under Xvfb with a private PulseAudio
# server, its sound recorded and checked by cantiva-e2e.
add_executable(cantiva-e2e ${CMAKE_CURRENT_LIST_DIR}/E2eTool.cpp)
target_link_libraries(cantiva-e2e PRIVATE cantiva_core)
add_dependencies(cantiva_tests cantiva-e2e)
add_test(NAME EndToEnd.RealProgram
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh $<TARGET_FILE:cantiva> $<TARGET_FILE:cantiva-e2e>)
set_tests_properties(EndToEnd.RealProgram PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# The real PortAudio output on a private PulseAudio server's null sink.
add_test(NAME EndToEnd.PortAudioDevice COMMAND ${CMAKE_CURRENT_LIST_DIR}/device.sh $<TARGET_FILE:cantiva_tests>)
set_tests_properties(EndToEnd.PortAudioDevice PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# The sound server killed under the playing program and started again.
add_test(NAME EndToEnd.ServerOutage
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/outage.sh $<TARGET_FILE:cantiva> $<TARGET_FILE:cantiva-e2e>)
set_tests_properties(EndToEnd.ServerOutage PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
