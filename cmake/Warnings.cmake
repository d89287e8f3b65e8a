# One interface target carries the warning set; every target of ours links it. The presets make
# warnings errors (CMAKE_COMPILE_WARNING_AS_ERROR).
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

# Sanitizer build: address and undefined behaviour, no recovery so a finding fails the test.
set(RASTERSCOPE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(RASTERSCOPE_SANITIZE)
  add_compile_options(-fsanitize=${RASTERSCOPE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${RASTERSCOPE_SANITIZE})
endif()
