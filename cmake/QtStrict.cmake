# Strict Qt macros for every Qt target of ours.
add_library(qt_strict INTERFACE)
target_compile_definitions(qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING)
