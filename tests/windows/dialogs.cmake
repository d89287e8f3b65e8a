# Qt Test suites of the two dialogs.
foreach(suite tst_dialogs tst_tnumberdialog tst_tdisplayparamdialog)
  add_executable(${suite} ${CMAKE_CURRENT_LIST_DIR}/${suite}.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_dialogsupport.h)
  set_target_properties(${suite} PROPERTIES AUTOMOC ON)
  target_link_libraries(${suite} PRIVATE windows Qt6::Test project_warnings qt_strict)
  add_test(NAME ${suite} COMMAND ${suite})
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
