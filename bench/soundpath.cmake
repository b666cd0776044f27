# The sound path through the real PortAudio output into a PulseAudio sink,
# measured at the sink's monitor (tools/key-latency.sh runs it).
pkg_check_modules(PULSE_SIMPLE IMPORTED_TARGET libpulse-simple)
if(PULSE_SIMPLE_FOUND)
  add_executable(cantiva-sound-path bench/SoundPath.cpp)
  target_link_libraries(cantiva-sound-path PRIVATE cantiva_core PkgConfig::PULSE_SIMPLE)
endif()
