# Every build replays the stored fuzz inputs (seeds, the corpus a campaign grew and former
# crashes) through the fuzz targets with a plain main, so a fixed crash stays fixed without
# clang or libFuzzer.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
quor_fuzz_targets(REPLAY)
