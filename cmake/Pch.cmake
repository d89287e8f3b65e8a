# Precompiled GoogleTest headers. gtest.h costs about 2.5 s of CPU in every test source that
# includes it; the GoogleTest suites, compiled with the same flags, share one precompiled copy
# (REUSE_FROM). A copy that no longer fits its users is an error (-Winvalid-pch under warnings
# as errors), not a silently slow build. Qt's headers are not precompiled: with debug
# information their precompiled copy is over 300 MB, and reading it cost about what it saved.
option(RASTERSCOPE_PCH "Precompile GoogleTest's headers for the test suites" ON)

set(RASTERSCOPE_GTEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cstdint> <filesystem> <functional> <memory>
    <optional> <string> <vector>)

# The first GoogleTest suite precompiles the headers; the others reuse them.
function(rasterscope_gtest_pch target)
  if(NOT RASTERSCOPE_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY rasterscope_gtest_pch_host)
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${RASTERSCOPE_GTEST_PCH_HEADERS})
    set_property(GLOBAL PROPERTY rasterscope_gtest_pch_host ${target})
  endif()
endfunction()
