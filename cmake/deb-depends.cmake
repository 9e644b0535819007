# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the Debian package's Depends
# line, from dpkg-shlibdeps over the programs that run on the machine the
# package is installed on. The arm64 installer program it also carries is
# data there (packed in front of installers for other machines), so it is
# left out: dpkg-shlibdeps cannot resolve an arm64 program's libraries on an
# x86-64 machine, and they say nothing about what this one needs.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_VORN_DEB_PROGRAMS)
  find_program(shlibdeps dpkg-shlibdeps)
  set(depends)
  if(shlibdeps)
    set(dir ${CPACK_PACKAGE_DIRECTORY}/vorn-shlibdeps)
    file(MAKE_DIRECTORY ${dir}/debian)
    file(WRITE ${dir}/debian/control "Source: vorn\n\nPackage: vorn\nArchitecture: any\n")
    set(arguments)
    foreach(program ${CPACK_VORN_DEB_PROGRAMS})
      list(APPEND arguments -e${program})
    endforeach()
    execute_process(COMMAND ${shlibdeps} -O ${arguments} WORKING_DIRECTORY ${dir}
      OUTPUT_VARIABLE out RESULT_VARIABLE result ERROR_VARIABLE error)
    if(result EQUAL 0 AND out MATCHES "shlibs:Depends=([^\n]*)")
      set(depends ${CMAKE_MATCH_1})
    else()
      message(WARNING "dpkg-shlibdeps failed: ${error}")
    endif()
    file(REMOVE_RECURSE ${dir})
  endif()
  if(depends)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
  endif()
endif()
