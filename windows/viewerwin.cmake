# The QPainter drawing context of the engine, with whole-picture SVG and image output. A
# library of its own without Widgets: the command-line exporter draws through it too.
add_library(painterdc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/painterdc.cpp ${CMAKE_CURRENT_LIST_DIR}/painterdc.h)
target_include_directories(painterdc PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(painterdc PUBLIC engine Qt6::Gui PRIVATE Qt6::Svg project_warnings qt_strict)

# The viewer window.
target_sources(windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/viewerwin.cpp ${CMAKE_CURRENT_LIST_DIR}/viewerwin.h)
target_link_libraries(windows PUBLIC engine painterdc)
