# The rasterscope program: application, main window, MDI client and workspace commands.
add_library(shell STATIC
  datastore.cpp datastore.h
  plxapp.cpp plxapp.h
  mdiclient.cpp mdiclient.h
  workspaceio.cpp
  rasterscope.h
  resources/rasterscope.qrc)
set_target_properties(shell PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(shell PUBLIC RASTERSCOPE_VERSION="${PROJECT_VERSION}")
target_link_libraries(shell PUBLIC windows painterdc workspace Qt6::Widgets Qt6::PrintSupport
                            PRIVATE project_warnings qt_strict)

add_executable(rasterscope main.cpp)
target_link_libraries(rasterscope PRIVATE shell project_warnings qt_strict)
