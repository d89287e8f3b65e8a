# Qt Test suites of the shell, on the offscreen platform.
foreach(suite tst_plxapp tst_workspaceio)
  add_executable(${suite} ${suite}.cpp)
  set_target_properties(${suite} PROPERTIES AUTOMOC ON)
  target_link_libraries(${suite} PRIVATE shell plxsim_core Qt6::Test project_warnings qt_strict)
  add_test(NAME ${suite} COMMAND ${suite})
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
