# Fails when the English catalogue is behind the sources or incomplete: lupdate, run on a copy
# with the arguments of the update_translations target, must leave it byte for byte as it is
# (no text missing, none left over), and no message may be unfinished, obsolete or vanished,
# or have an empty translation.
# Usage: cmake -DLUPDATE=... -DSOURCE_DIR=... -DTS=... -DWORK_DIR=... -P check.cmake
include(${SOURCE_DIR}/cmake/TranslationArgs.cmake)
get_filename_component(name ${TS} NAME)
file(MAKE_DIRECTORY ${WORK_DIR})
set(copy ${WORK_DIR}/${name})
file(COPY_FILE ${TS} ${copy})
execute_process(COMMAND ${LUPDATE} ${RASTERSCOPE_LUPDATE_ARGS} -ts ${copy}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status})")
endif()

set(failed FALSE)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TS} ${copy} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(SEND_ERROR "${name} is not up to date with the sources: run the update_translations target and "
                     "translate what it marks unfinished (git diff shows it)")
  set(failed TRUE)
endif()

file(READ ${TS} text)
# A semicolon would split a message in two as a CMake list.
string(REPLACE ";" "{semicolon}" text "${text}")
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation( type=\"[a-z]+\")?>[^<]*</translation>" messages
       "${text}")
string(REGEX MATCHALL "<message" openings "${text}")
list(LENGTH openings count)
list(LENGTH messages parsed)
if(NOT count EQUAL parsed OR count EQUAL 0)
  message(SEND_ERROR "${name}: ${count} messages, ${parsed} of them in the plain form this check reads")
  set(failed TRUE)
endif()
foreach(m IN LISTS messages)
  string(REGEX MATCH "<source>([^<]*)</source>" _ "${m}")
  set(source "${CMAKE_MATCH_1}")
  if(m MATCHES "type=\"([a-z]+)\"")
    message(SEND_ERROR "${name}: ${CMAKE_MATCH_1} message: ${source}")
    set(failed TRUE)
  elseif(m MATCHES "<translation></translation>")
    message(SEND_ERROR "${name}: no translation: ${source}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${name}: the English catalogue needs work")
endif()
message(STATUS "${name}: ${count} messages, each translated, up to date with the sources")
