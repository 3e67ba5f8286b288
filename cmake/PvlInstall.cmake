# What `cmake --install <build> --prefix P` puts into P: the two libraries
# (with SONAME and version), their C headers and pkg-config files, and the
# three programs. Nothing else: the programs read no data files of their
# own, since their templates and other resources are compiled into them, and
# the static libraries and tests stay in the build tree.
include(GNUInstallDirs)

set_target_properties(qlpvl qltwk110 PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# pvlcli looks for libqlpvl.so in its own folder first and then asks the
# loader, which searches the program's RUNPATH: the installed library folder,
# wherever the prefix is. The built program carries the same RUNPATH (in the
# build tree it names no folder), so the build leaves no padded RUNPATH whose
# empty entries the loader would read as the current folder.
file(RELATIVE_PATH pvl_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(pvlcli PROPERTIES
  INSTALL_RPATH "$ORIGIN/${pvl_bin_to_lib}"
  BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS qlpvl qltwk110 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS pvlcli pvlreg nsfdxl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qlpvl.h ${PROJECT_SOURCE_DIR}/include/qltwk110.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The pkg-config files name the prefix they are installed into, which
# `--prefix` may choose only at install time; they are written then.
foreach(pc qlpvl qltwk110)
  install(CODE "
    get_filename_component(pvl_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    # pkg-config reads a blank as the end of a value unless it is escaped.
    string(REPLACE \" \" \"\\\\ \" PVL_PC_PREFIX \"\${pvl_prefix}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(pvl_pc_file \"\$ENV{DESTDIR}\${pvl_prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pc}.pc\")
    message(STATUS \"Installing: \${pvl_pc_file}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/include/${pc}.pc.in\" \"\${pvl_pc_file}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pvl_pc_file}\")
  ")
endforeach()
