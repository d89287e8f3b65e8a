# Fails when a catalogue is behind the sources or incomplete: lupdate, run on a copy with the
# arguments of the update_translations target, must leave it byte for byte as it is (no text
# missing, none left over), and no message may be obsolete or vanished, nor unfinished or
# without a translation. The Japanese catalogue leaves a source that is Japanese already
# unfinished and empty (the program shows the source); each other source needs its Japanese.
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
string(REGEX MATCH "_ja\\.ts$" japanese_catalogue "${name}")
foreach(m IN LISTS messages)
  string(REGEX MATCH "<source>([^<]*)</source>" _ "${m}")
  set(source "${CMAKE_MATCH_1}")
  # Kana, kanji and the full-width forms: UTF-8 lead bytes E3 to E9, or EF BC to EF BF.
  string(HEX "${source}" source_hex)
  string(REGEX MATCH "^(..)*(e[3-9]|efb[c-f])" source_japanese "${source_hex}")
  if(japanese_catalogue AND source_japanese)
    if(NOT m MATCHES "<translation type=\"unfinished\"></translation>")
      message(SEND_ERROR "${name}: a Japanese source needs no translation here: ${source}")
      set(failed TRUE)
    endif()
  elseif(m MATCHES "type=\"([a-z]+)\"")
    message(SEND_ERROR "${name}: ${CMAKE_MATCH_1} message: ${source}")
    set(failed TRUE)
  elseif(m MATCHES "<translation></translation>")
    message(SEND_ERROR "${name}: no translation: ${source}")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${name}: the catalogue needs work")
endif()
message(STATUS "${name}: ${count} messages, each translated, up to date with the sources")
