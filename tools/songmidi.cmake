# The song as a MIDI file, for playing it with another player on the same
# sound path (tools/sound-check.sh -p).
add_executable(cantiva-songmidi ${CMAKE_CURRENT_LIST_DIR}/SongToMidi.cpp)
target_link_libraries(cantiva-songmidi PRIVATE cantiva_core)
