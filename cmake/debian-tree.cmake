# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging tree of the Debian
# package, before it is packed: Debian's layout for what `cmake --install`
# lays out for a build machine.
#   - every installer program's debug file (vorn-setup.debug beside it) and
#     vorn-pack's debug information go to /usr/lib/debug/.build-id/NN/REST.debug,
#     where debuggers look them up by the program's build ID, in a package of
#     their own, vorn-dbgsym, written beside the main one (as Debian builds
#     its automatic -dbgsym packages);
#   - vorn-pack is stripped;
#   - the manual pages are gzipped; the changelog is installed gzipped.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()  # other generators pack the tree as cmake --install lays it out
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "debian-tree: no staging tree at ${root}")
endif()

# The build ID of an ELF file, as hex.
function(build_id file out)
  execute_process(COMMAND ${CPACK_VORN_READELF} -n "${file}" OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "debian-tree: ${file} has no build ID")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(debug_path id out)
  string(SUBSTRING ${id} 0 2 head)
  string(SUBSTRING ${id} 2 -1 rest)
  set(${out} "${root}/lib/debug/.build-id/${head}/${rest}.debug" PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "debian-tree: failed (${rc}): ${ARGN}")
  endif()
endfunction()

# The installer programs are stripped already; their debug files move.
file(GLOB_RECURSE debug_files "${root}/lib/vorn/*.debug")
foreach(debug IN LISTS debug_files)
  string(REGEX REPLACE "\\.debug$" "" program "${debug}")
  build_id("${program}" id)
  debug_path(${id} target)
  get_filename_component(dir "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(RENAME "${debug}" "${target}")
endforeach()

# vorn-pack: its debug information split off the same way, then stripped.
set(pack "${root}/bin/vorn-pack")
if(EXISTS "${pack}")
  build_id("${pack}" id)
  debug_path(${id} target)
  get_filename_component(dir "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(CPACK_VORN_PACK_DEBUG AND EXISTS "${CPACK_VORN_PACK_DEBUG}")
    # Built stripped (in the Debian 11 root), its debug file beside it.
    run(${CPACK_VORN_OBJCOPY} --compress-debug-sections "${CPACK_VORN_PACK_DEBUG}" "${target}")
  else()
    run(${CPACK_VORN_OBJCOPY} --only-keep-debug --compress-debug-sections "${pack}" "${target}")
  endif()
  run(${CPACK_VORN_STRIP} --remove-section=.comment --remove-section=.note "${pack}")
  run(${CPACK_VORN_OBJCOPY} --add-gnu-debuglink=${target} "${pack}")
endif()

# The debug package.
set(dbg "${CPACK_TEMPORARY_DIRECTORY}-dbgsym")
file(REMOVE_RECURSE "${dbg}")
file(MAKE_DIRECTORY "${dbg}/DEBIAN" "${dbg}${CPACK_PACKAGING_INSTALL_PREFIX}/lib" "${dbg}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc")
file(RENAME "${root}/lib/debug" "${dbg}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/debug")
file(CREATE_LINK vorn "${dbg}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/vorn-dbgsym" SYMBOLIC)
file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${dbg}" "${dbg}/usr/*.debug")
set(ids "")
set(sums "")
set(kbytes 0)
foreach(debug IN LISTS debug_files)
  file(CHMOD "${dbg}/${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  string(REGEX MATCH "\\.build-id/([0-9a-f]+)/([0-9a-f]+)\\.debug$" found "${debug}")
  list(APPEND ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  file(MD5 "${dbg}/${debug}" sum)
  string(APPEND sums "${sum}  ${debug}\n")
  file(SIZE "${dbg}/${debug}" size)
  math(EXPR kbytes "${kbytes} + (${size} + 1023) / 1024")
endforeach()
list(SORT ids)
list(JOIN ids " " ids)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(version "${CPACK_DEBIAN_PACKAGE_VERSION}")
if(NOT version)
  set(version "${CPACK_PACKAGE_VERSION}")
endif()
file(WRITE "${dbg}/DEBIAN/control" "Package: vorn-dbgsym
Source: vorn
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
Installed-Size: ${kbytes}
Depends: vorn (= ${version})
Section: debug
Priority: optional
Description: debug symbols for vorn
Build-Ids: ${ids}
")
file(WRITE "${dbg}/DEBIAN/md5sums" "${sums}")
set(out "${CPACK_PACKAGE_DIRECTORY}")
if(NOT out)
  set(out "${CPACK_TOPLEVEL_DIRECTORY}")
endif()
run(dpkg-deb --root-owner-group -Zgzip --build "${dbg}" "${out}/vorn-dbgsym_${version}_${arch}.deb")

# Manual pages gzipped (-n: no name or time stamp, so that the package is
# the same from the same sources).
file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  run(gzip -9nf "${page}")
endforeach()

if(CPACK_VORN_CHANGELOG)
  file(COPY_FILE "${CPACK_VORN_CHANGELOG}" "${root}/share/doc/vorn/changelog")
  run(gzip -9nf "${root}/share/doc/vorn/changelog")
  file(CHMOD "${root}/share/doc/vorn/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
