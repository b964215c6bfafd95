# The damaged-font sweep: a plain program (not a Google Benchmark) that measures each form in a child.
add_executable(damaged_font_sweep damaged_font_sweep.cpp ${PROJECT_SOURCE_DIR}/tests/support/posix/peak_memory_linux.cpp)
target_link_libraries(damaged_font_sweep PRIVATE kiln_runtime kiln_bench_support)
target_compile_definitions(damaged_font_sweep PRIVATE KILN_BINARY_DIR="${PROJECT_BINARY_DIR}")
