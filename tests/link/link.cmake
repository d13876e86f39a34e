# The Link lane: garnove-jack, LinkHut and a jackd of the test's own in a network namespace of
# the test's own (tests/netns.sh), checked through LinkHut's status line and the window title.
# Labelled link, and left out of the normal lane.
if(TARGET garnove-jack)
  add_test(NAME LinkLane.TempoBothWaysJoinAndPeers
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../netns.sh ${CMAKE_CURRENT_LIST_DIR}/linkLane.sh
      $<TARGET_FILE:garnove-jack> ${GARNOVE_RUN_DIR})
  set_tests_properties(LinkLane.TempoBothWaysJoinAndPeers PROPERTIES LABELS link TIMEOUT 180 PROCESSORS 2)
endif()
