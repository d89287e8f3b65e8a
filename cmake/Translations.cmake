# The translation catalogues of the interface. The sources hold the Japanese texts with some
# English messages; rasterscope_en.ts gives every text in English, rasterscope_ja.ts those
# English messages in Japanese (a text already Japanese stays untranslated there).
# `cmake --build --preset dev --target update_translations` brings the catalogues up to date with the sources (new texts come in unfinished, removed ones
# go); the build turns them into .qm files inside the programs.
set(RASTERSCOPE_TS_FILES ${PROJECT_SOURCE_DIR}/i18n/rasterscope_en.ts ${PROJECT_SOURCE_DIR}/i18n/rasterscope_ja.ts)
include(${CMAKE_CURRENT_LIST_DIR}/TranslationArgs.cmake)
add_custom_target(update_translations
  COMMAND Qt6::lupdate ${RASTERSCOPE_LUPDATE_ARGS} -no-obsolete -ts ${RASTERSCOPE_TS_FILES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Updating the translation catalogues from the sources"
  VERBATIM)
