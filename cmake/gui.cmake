# The windows: the toolkit layer (ui), one library per window folder, and
# the program. Each window folder links only what it may use:
#   shell    -> ui, core             (the frame makes editors through ui/editors.h)
#   views    -> ui, core             (never transfer)
#   transfer -> ui, core             (never views)
#   editor   -> shell, views, transfer, ui, core
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)

vantorel_folder_lib(vantorel_ui ui)
target_link_libraries(vantorel_ui PUBLIC vantorel_common Qt6::Widgets)
target_compile_definitions(vantorel_ui PRIVATE VANTOREL_SOURCE_HELP="${CMAKE_SOURCE_DIR}/help")

foreach(_d IN ITEMS shell views transfer)
  vantorel_folder_lib(vantorel_${_d} ${_d})
  target_link_libraries(vantorel_${_d} PRIVATE vantorel_ui vantorel_core Qt6::Widgets)
endforeach()

vantorel_folder_lib(vantorel_editor editor)
target_link_libraries(vantorel_editor PRIVATE vantorel_shell vantorel_views vantorel_transfer
                                              vantorel_ui vantorel_core Qt6::Widgets)

# Everything with a window, for the program, the window tests and benchmarks.
add_library(vantorel_windows INTERFACE)
target_link_libraries(vantorel_windows INTERFACE vantorel_editor vantorel_shell vantorel_views
                                                 vantorel_transfer vantorel_ui vantorel_core Qt6::Widgets)

add_executable(vantorel ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(vantorel PRIVATE vantorel_windows)

# The help file stands beside the executable.
add_custom_command(TARGET vantorel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/help $<TARGET_FILE_DIR:vantorel>/help
  VERBATIM)
