# Window tests: real widgets on the offscreen platform, one program per
# folder (tests_ui, tests_shell, tests_editor), with a main that makes the
# QApplication.
find_package(Qt6 REQUIRED COMPONENTS Test)

add_library(vantorel_guitest_main STATIC ${CMAKE_CURRENT_SOURCE_DIR}/gui_main.cpp
                                         ${CMAKE_CURRENT_SOURCE_DIR}/gui_support.h)
target_include_directories(vantorel_guitest_main PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantorel_guitest_main PUBLIC vantorel_windows vantorel_testsupport Qt6::Test GTest::gtest)

function(vantorel_gui_test_folder folder)
  file(GLOB _t CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT _t)
    return()
  endif()
  add_executable(tests_${folder} ${_t})
  target_link_libraries(tests_${folder} PRIVATE vantorel_guitest_main)
  gtest_discover_tests(tests_${folder} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8;QT_QPA_PLATFORM=offscreen")
endfunction()

vantorel_gui_test_folder(ui)
vantorel_gui_test_folder(shell)
vantorel_gui_test_folder(editor)
vantorel_gui_test_folder(views)
vantorel_gui_test_folder(transfer)
