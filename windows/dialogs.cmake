# The number dialog and the display-parameter dialog.
target_sources(windows PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/dialogs.h)
if(TARGET engine)
  target_link_libraries(windows PUBLIC engine)
else()
  # Until the engine library exists, its header-only parameter record is all the dialogs need.
  target_include_directories(windows PUBLIC ${PROJECT_SOURCE_DIR}/engine)
endif()
