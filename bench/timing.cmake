# cantiva-timing: lateness and drift of the timer thread against a plain
# sleep loop, measured in one run.
add_executable(cantiva-timing ${CMAKE_CURRENT_LIST_DIR}/Timing.cpp)
target_link_libraries(cantiva-timing PRIVATE cantiva_core)
target_compile_definitions(cantiva-timing PRIVATE CANTIVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
