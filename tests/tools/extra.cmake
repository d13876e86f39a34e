# The generator tests run the generators again to check that they write the same bytes.
target_compile_definitions(toolsTests PRIVATE
  DRUM_SAMPLE_TOOL="$<TARGET_FILE:drumSample>" DEMO_KIT_TOOL="$<TARGET_FILE:demoKit>")
