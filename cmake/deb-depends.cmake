# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the Debian package's Depends
# line for the programs that run on the machine the package is installed on
# (vorn-pack, this machine's installer program). They need nothing but the C
# library, so the line is "libc6 (>= V)" for the highest GLIBC_ symbol version
# they ask for. dpkg-shlibdeps would say more than that: on a machine with
# glibc 2.34 or later it maps any use of libpthread.so.0 or libdl.so.2, which
# a program built against an older C library names, to libc6 (>= 2.34). The
# arm64 installer program the package also carries is data here (packed in
# front of installers for other machines) and is left out.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_VORN_DEB_PROGRAMS AND CPACK_VORN_OBJDUMP)
  set(highest "")
  foreach(program ${CPACK_VORN_DEB_PROGRAMS})
    execute_process(COMMAND ${CPACK_VORN_OBJDUMP} -T ${program} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "deb-depends: objdump -T ${program} failed")
    endif()
    string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${symbols}")
    foreach(v ${versions})
      string(REPLACE "GLIBC_" "" v "${v}")
      if(highest STREQUAL "" OR v VERSION_GREATER highest)
        set(highest ${v})
      endif()
    endforeach()
  endforeach()
  if(highest)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
  endif()
endif()
