# The Link lane: garnove-jack, LinkHut and a jackd of the test's own in a network namespace of
# the test's own (tests/netns.sh), checked through LinkHut's status line and the window title.
# Labelled link, and left out of the normal lane.
if(TARGET garnove-jack)
  add_executable(linkPeer ${CMAKE_CURRENT_LIST_DIR}/linkPeer.cpp)
  target_link_libraries(linkPeer PRIVATE Ableton::Link)
  add_executable(midiClockSource ${CMAKE_CURRENT_LIST_DIR}/midiClockSource.cpp)
  target_link_libraries(midiClockSource PRIVATE PkgConfig::JACK)
  add_test(NAME LinkLane.TempoPhaseStartStopAndPeers
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../netns.sh ${CMAKE_CURRENT_LIST_DIR}/linkLane.sh
      $<TARGET_FILE:garnove-jack> ${GARNOVE_RUN_DIR} $<TARGET_FILE:linkPeer> $<TARGET_FILE:midiClockSource>)
  set_tests_properties(LinkLane.TempoPhaseStartStopAndPeers PROPERTIES LABELS link TIMEOUT 180 PROCESSORS 2)
endif()
