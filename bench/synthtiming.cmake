# Onset timing of the built-in synth: stamped messages against messages
# applied at buffer boundaries, through the real-time null audio backend.
add_executable(cantiva-synth-timing bench/SynthTiming.cpp)
target_link_libraries(cantiva-synth-timing PRIVATE cantiva_core cantiva_probe)
