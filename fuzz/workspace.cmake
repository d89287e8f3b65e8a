# The workspace reader on arbitrary bytes and on damaged files of its own writer.
add_fuzzer(fuzz_workspace fuzz_workspace.cpp)
target_link_libraries(fuzz_workspace PRIVATE workspace)
