# Installation and the Debian package: the two programs, the bundled data,
# and what a Linux desktop needs to offer the viewer for .3ds files.
include(GNUInstallDirs)

# The freedesktop icon sizes, drawn from the window's icon at build time.
add_executable(quarzel-make-icon ${CMAKE_CURRENT_LIST_DIR}/make_icon.cpp)
target_link_libraries(quarzel-make-icon PRIVATE quarzel_platform_common quarzel_gfx_d3dx)
set(icon_files)
foreach(size 16 32 48 256)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/quarzel.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND quarzel-make-icon ${size} ${icon}
    DEPENDS quarzel-make-icon
    COMMENT "Drawing the ${size} x ${size} icon"
    VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quarzel_icons ALL DEPENDS ${icon_files})

if(TARGET quarzel)
  install(TARGETS quarzel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS quarzel-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The viewer finds these through ../share/quarzel beside its executable.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quarzel)

set(desktop ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${desktop}/quarzel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop}/quarzel.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${desktop}/io.quarzel.Viewer.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop}/quarzel.1 ${desktop}/quarzel-inspect.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# File managers that honour thumbnailers show .3ds files by quarzel --render.
install(FILES ${desktop}/quarzel.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)

# cpack -G DEB: quarzel_0.2.0_amd64.deb, its dependencies read from the
# programs' shared libraries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME quarzel)
set(CPACK_PACKAGE_VENDOR "The Quarzel authors")
set(CPACK_PACKAGE_CONTACT "The Quarzel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer of 3D models in the 3DS format")
set(CPACK_PACKAGE_DESCRIPTION "Quarzel draws a 3D Studio (.3ds) model with its textures, \
lit from the eye and turned by an orbit camera; quarzel-inspect tells what a model holds.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens libGL.so.1 at run time, and it loads Mesa's drivers: no linked
# library names them, so dpkg-shlibdeps cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libgl1-mesa-dri")
include(CPack)
