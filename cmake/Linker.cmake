# The test builds link some forty programs; lld links each in about a third of the CPU time of
# the default linker. The package keeps the default linker (its presets leave this OFF).
option(RASTERSCOPE_LLD "Link with lld (scripts/setup installs it)" OFF)
if(RASTERSCOPE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld RASTERSCOPE_HAVE_LLD)
  if(NOT RASTERSCOPE_HAVE_LLD)
    message(FATAL_ERROR "RASTERSCOPE_LLD is ON but the compiler cannot link with lld (scripts/setup installs it)")
  endif()
  add_link_options(-fuse-ld=lld)
endif()
