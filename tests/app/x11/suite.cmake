# The real ZuntoPatcher executable in temporary game folders, watched from another X client. Its
# start-up runs in a fresh process of its own (start_order_probe), which prints what it left. The
# process tests find the patcher's window by its caption: two at once on a shared display would see
# each other's.
add_executable(start_order_probe ${CMAKE_CURRENT_LIST_DIR}/start_order_probe.cpp)
target_link_libraries(start_order_probe PRIVATE zunto_program)
target_sources(${suite_target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/patcher_watch.cpp)
target_link_libraries(${suite_target} PRIVATE zpatch_x_window X11::Xtst)
target_compile_definitions(${suite_target} PRIVATE ZUNTO_START_ORDER_PROBE="$<TARGET_FILE:start_order_probe>")
add_dependencies(${suite_target} start_order_probe)
list(APPEND suite_PROPERTIES RESOURCE_LOCK zunto_patcher_window)

# The Windows build of the patcher under Wine, watched from this side as the process tests watch the
# native one. Not a ctest suite: tools/run_windows.sh runs it once the Windows build exists.
add_executable(wine_patcher_tests ${CMAKE_CURRENT_LIST_DIR}/wine/wine_patcher_test.cpp
               ${PROJECT_SOURCE_DIR}/tests/app/game_folder_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/patcher_watch.cpp)
target_link_libraries(wine_patcher_tests PRIVATE kiln_test_support zunto_patch zpatch_x_window X11::Xtst
                      GTest::gtest_main)
target_compile_definitions(wine_patcher_tests PRIVATE
  KILN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data" ZUNTO_PAYLOAD_ROOT="${zunto_payload_root}")
add_dependencies(wine_patcher_tests zunto_payload_files)
