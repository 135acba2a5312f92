# The desktop-database engine and the desktop-file libraries it reads and
# writes with.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DESKDB_LIBS REQUIRED IMPORTED_TARGET
  shapelib pxlib libmdb minizip expat)

vantorel_folder_lib(vantorel_deskdb deskdb)
target_link_libraries(vantorel_deskdb PUBLIC vantorel_odbc vantorel_common)
target_link_libraries(vantorel_deskdb PRIVATE PkgConfig::DESKDB_LIBS)
