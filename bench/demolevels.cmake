# Peak and average level of every demo and of Song, through the program's
# sequencer, the built-in synth and the engine (pulled from the null device).
add_executable(cantiva-demo-levels bench/DemoLevels.cpp tests/Fixture.cpp)
target_link_libraries(cantiva-demo-levels PRIVATE cantiva_core)
add_dependencies(cantiva-demo-levels demos)
