# cantiva-longrecording: records past 4 GiB through the record writer and reads
# the file back; run by hand, it needs about 9 GB of disk and a few minutes.
add_executable(cantiva-longrecording ${CMAKE_CURRENT_LIST_DIR}/LongRecording.cpp)
target_link_libraries(cantiva-longrecording PRIVATE cantiva_core)
