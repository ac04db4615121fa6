# Every build replays the stored fuzz inputs (seeds and former crashes) through the fuzz
# targets with a plain main, so a fixed crash stays fixed without clang or libFuzzer.
foreach(target key_value section line_match)
  add_executable(fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE quor_static)
  quor_warnings(fuzz_replay_${target})
  add_test(NAME fuzz_replay_${target} COMMAND fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  set_tests_properties(fuzz_replay_${target} PROPERTIES LABELS unit)
endforeach()
# The record store on damaged store files.
add_executable(fuzz_replay_bdb_store ${CMAKE_CURRENT_LIST_DIR}/bdb_store_fuzz.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
target_link_libraries(fuzz_replay_bdb_store PRIVATE quor_static)
quor_warnings(fuzz_replay_bdb_store)
add_test(NAME fuzz_replay_bdb_store COMMAND fuzz_replay_bdb_store ${CMAKE_CURRENT_LIST_DIR}/corpus/bdb_store)
set_tests_properties(fuzz_replay_bdb_store PROPERTIES LABELS unit)
add_executable(fuzz_replay_user_lines ${CMAKE_CURRENT_LIST_DIR}/user_lines_fuzz.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
target_link_libraries(fuzz_replay_user_lines PRIVATE quor_static quor_internal)
quor_warnings(fuzz_replay_user_lines)
add_test(NAME fuzz_replay_user_lines COMMAND fuzz_replay_user_lines ${CMAKE_CURRENT_LIST_DIR}/corpus/user_lines)
set_tests_properties(fuzz_replay_user_lines PROPERTIES LABELS unit)
# Service settings readers (the backup-set and crontab targets need root for their private "/etc").
foreach(target backup_set crontab_line base64_decode)
  add_executable(fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE quor_static)
  quor_warnings(fuzz_replay_${target})
  add_test(NAME fuzz_replay_${target} COMMAND fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  set_tests_properties(fuzz_replay_${target} PROPERTIES LABELS unit)
endforeach()

foreach(target eventlog mail_template)
  add_executable(fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/${target}_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${target} PRIVATE quor_static)
  target_include_directories(fuzz_replay_${target} PRIVATE ${CMAKE_SOURCE_DIR}/sdk)
  quor_warnings(fuzz_replay_${target})
  add_test(NAME fuzz_replay_${target} COMMAND fuzz_replay_${target} ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  set_tests_properties(fuzz_replay_${target} PROPERTIES LABELS unit)
endforeach()
add_executable(fuzz_replay_share_group_lines ${CMAKE_CURRENT_LIST_DIR}/share_group_lines_fuzz.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
target_link_libraries(fuzz_replay_share_group_lines PRIVATE quor_static quor_internal)
quor_warnings(fuzz_replay_share_group_lines)
add_test(NAME fuzz_replay_share_group_lines COMMAND fuzz_replay_share_group_lines
         ${CMAKE_CURRENT_LIST_DIR}/corpus/share_group_lines)
set_tests_properties(fuzz_replay_share_group_lines PROPERTIES LABELS unit)
