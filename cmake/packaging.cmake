# cpack -G DEB: a Debian package of the tools, laid out as Debian's own
# packages are (checked with lintian by test_package):
#   - the programs stripped, their debug information under
#     /usr/lib/debug/.build-id/ (cmake --install keeps each installer
#     program's debug file beside it instead);
#   - the manual page gzipped, a machine-readable copyright file naming what
#     is linked in, a changelog;
#   - Depends from what the programs really link (dpkg-shlibdeps), and no
#     maintainer scripts: the package ships no shared library.
# The tree is rearranged by cmake/debian-tree.cmake, which CPack runs after
# installing into its staging directory.
set(VORN_PACKAGE_MAINTAINER "Vorn developers <developers@vorn-installer.org>" CACHE STRING
  "The Debian package's maintainer, \"Name <address>\"")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/vorn)
# The terminal front end's page, and the pictures the window system's page shows.
install(FILES ${PROJECT_SOURCE_DIR}/docs/terminal.md ${PROJECT_SOURCE_DIR}/docs/screen-wizard-destination.png
  ${PROJECT_SOURCE_DIR}/docs/screen-message-box.png DESTINATION share/doc/vorn)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "Vorn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Self-extracting installers: the packing tool and the installer program")
set(CPACK_PACKAGE_DESCRIPTION [=[vorn-pack packs an application's files, with a title, an introduction and a
licence text, behind an installer program into one executable file. Started
with no arguments, that file checks itself and leads its user through a
wizard: the licence, the destination directory, the installation with a
progress bar, and a desktop folder for the application.

The installer program runs in a window (SDL2, loaded when a desktop session
exists), in a terminal, or unattended from a script. A second, fully static
installer program (vorn-pack build --static) needs no C library on its
target, for containers and bare roots.]=])
set(CPACK_PACKAGE_INSTALL_DIRECTORY vorn)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(VORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORN_FLOOR AND CMAKE_OBJDUMP)
  # Depends from the C library versions the programs that run where the
  # package is installed ask for (vorn-pack, this machine's installer
  # program), not from the arm64 one (cmake/deb-depends.cmake).
  set(CPACK_VORN_DEB_PROGRAMS ${VORN_SHIPPED_PACK} ${VORN_STUB_DIR}/${VORN_HOST_ARCH}/vorn-setup)
  set(CPACK_VORN_OBJDUMP ${CMAKE_OBJDUMP})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/deb-depends.cmake)
elseif(VORN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# What cmake/debian-tree.cmake needs, handed over through CPackConfig.cmake.
set(CPACK_VORN_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
set(CPACK_VORN_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_VORN_STRIP ${CMAKE_STRIP})
set(CPACK_VORN_READELF ${CMAKE_READELF})
if(VORN_SHIPPED_PACK)
  set(CPACK_VORN_PACK_DEBUG ${VORN_SHIPPED_PACK}.debug)
endif()
# The arm64 installer program is data on any machine the package is
# installed on (the program packed in front of installers for arm64), which
# lintian cannot know: its override says so.
if("aarch64" IN_LIST VORN_STUB_ARCHES)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/lintian-overrides
    "# The arm64 installer program, packed in front of installers for arm64 machines; never run here.\n"
    "vorn: binary-from-other-architecture [usr/lib/vorn/aarch64/vorn-setup]\n")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME vorn)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-tree.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
