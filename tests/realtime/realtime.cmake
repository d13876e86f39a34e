# The real-time check of the callback (see realtimeTest.cpp). In the RealtimeSanitizer build
# (GARNOVE_SANITIZE=realtime, clang 20 or later) the sanitizer watches the callback's
# nonblocking mark; in the plain build the allocation counter stands in for it. The other
# sanitizer builds leave the check out, as their runtimes own malloc. Labelled realtime.
if(GARNOVE_SANITIZE STREQUAL "realtime")
  set(realtimeSources ${CMAKE_CURRENT_LIST_DIR}/realtimeTest.cpp)
  set(realtimeSanitizer 1)
elseif(GARNOVE_SANITIZE STREQUAL "")
  set(realtimeSources ${CMAKE_CURRENT_LIST_DIR}/realtimeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/allocationCounter.cpp)
  set(realtimeSanitizer 0)
else()
  return()
endif()

find_package(GTest REQUIRED)
add_executable(realtimeTests ${realtimeSources})
target_link_libraries(realtimeTests PRIVATE garnovelib GTest::gtest GTest::gtest_main)
target_compile_definitions(realtimeTests PRIVATE GARNOVE_RTSAN=${realtimeSanitizer})
foreach(realtimeTest SeesAnAllocationOnTheAudioThread CallbackThroughBothModesTempoChangesRendersAndTransport)
  add_test(NAME RealtimeCheck.${realtimeTest} COMMAND realtimeTests --gtest_filter=RealtimeCheck.${realtimeTest})
  garnove_live_audio_test(RealtimeCheck.${realtimeTest} realtime 300)
endforeach()
