# The windows: the toolkit layer (ui), the windows themselves and the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)

file(GLOB_RECURSE _vt_ui_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/*.h)
add_library(vantorel_ui STATIC ${_vt_ui_srcs})
target_link_libraries(vantorel_ui PUBLIC vantorel_core Qt6::Widgets)
target_include_directories(vantorel_ui PUBLIC ${CMAKE_SOURCE_DIR}/src)

set(_vt_window_dirs shell editor views transfer)
set(_vt_win_srcs)
foreach(_d IN LISTS _vt_window_dirs)
  file(GLOB_RECURSE _s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_d}/*.cpp ${CMAKE_SOURCE_DIR}/src/${_d}/*.h)
  list(APPEND _vt_win_srcs ${_s})
endforeach()
add_library(vantorel_windows STATIC ${_vt_win_srcs})
target_link_libraries(vantorel_windows PUBLIC vantorel_ui)

add_executable(vantorel ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(vantorel PRIVATE vantorel_windows)

# The help file stands beside the executable.
file(GLOB _vt_help CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/help/*)
add_custom_command(TARGET vantorel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/help $<TARGET_FILE_DIR:vantorel>/help
  VERBATIM)
target_compile_definitions(vantorel_ui PRIVATE VANTOREL_SOURCE_HELP="${CMAKE_SOURCE_DIR}/help")
