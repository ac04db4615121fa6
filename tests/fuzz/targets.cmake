# The fuzz targets, one per tests/fuzz/<name>_fuzz.cpp: a new file is a new target, picked up
# by the fuzz build, by every build's replay of its stored inputs in corpus/<name>/ and by
# ./run fuzz, which globs the same files.
#
# quor_fuzz_targets(FUZZER): fuzz_<name>, linked with libFuzzer (the fuzz build).
# quor_fuzz_targets(REPLAY): fuzz_replay_<name> with a plain main, and the test that replays
# the corpus through it (every build; ./run fuzz-coverage replays with it as well).
function(quor_fuzz_targets mode)
  set(dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    if(mode STREQUAL "FUZZER")
      set(exe fuzz_${name})
      add_executable(${exe} ${source} ${dir}/fuzz_input.cpp)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    else()
      set(exe fuzz_replay_${name})
      add_executable(${exe} ${source} ${dir}/fuzz_input.cpp ${dir}/replay_main.cpp)
      add_test(NAME ${exe} COMMAND ${exe} ${dir}/corpus/${name})
      set_tests_properties(${exe} PROPERTIES LABELS unit)
    endif()
    # The targets reach the library's and the update program's own headers; the linker keeps
    # only what each one calls.
    target_link_libraries(${exe} PRIVATE updater_core quor_static quor_internal)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
    quor_warnings(${exe})
  endforeach()
endfunction()
