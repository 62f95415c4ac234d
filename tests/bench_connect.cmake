# The serial-link benchmark (scripts/bench-connect): a program, not a test, built only when
# asked for with -DQX_BUILD_BENCH=ON.
#
# Included by tests/CMakeLists.txt.

option(QX_BUILD_BENCH "Build the connect benchmark (scripts/bench-connect)" OFF)
if(QX_BUILD_BENCH)
  add_executable(bench_connect ${CMAKE_CURRENT_LIST_DIR}/bench_connect.cpp)
  target_link_libraries(bench_connect PRIVATE qx_testsupport)
  target_include_directories(bench_connect PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(bench_connect PROPERTIES AUTOUIC_SEARCH_PATHS "${QX_FORM_DIRS}")
endif()
