cmake_minimum_required(VERSION 3.25)
# The platform's include rules, checked on every build. Fails, naming each
# file and line, when
#  - a platform folder includes a header of a folder that is not below it;
#  - a library's private header is included outside that library: only its
#    own folder (platform/<lib>/) and its tests (tests/platform/<lib>/) may;
#  - the installer's own folders include anything of the platform but its
#    public headers, platform/*.h (one per platform library).
# Every other header in platform/<lib>/ is that library's interface to the
# libraries above it, the tools (pack/, bench/) and the tests.
# Run as: cmake -DROOT=<source dir> -P platform/layers.cmake
set(allowed_base base)
set(allowed_dos base dos)
set(allowed_gpi base dos gpi)
set(allowed_win base dos gpi win)
set(allowed_stddlg base dos gpi win stddlg)
set(allowed_wp base dos wp)
set(allowed_display base dos gpi win stddlg wp display)
# The namespaces each library defines its code in, after its folder (the
# dos library's parts have their own); no library defines anything in
# another's. "vorn" stands for vorn itself, where only the window system's
# display interface (win/display.h) is.
# tests/platform/layers_test.sh checks this on the built libraries.
set(namespaces_dos dos paths host faults trace)
set(namespaces_gpi gpi)
set(namespaces_win wm ctl vorn)
set(namespaces_stddlg)
set(namespaces_wp wp)
set(namespaces_display display tty)
# The private headers: the records a library's own files share.
set(private_gpi glyphs.h)
set(private_win wm_core.h)
set(private_display tty_input.h tty_render.h tty_screen.h)
# The installer's folders; its tools and tests are the other folders scanned.
set(installer_folders startup wizard desktop package extract)
set(other_folders platform tests pack bench)

set(bad "")
foreach(folder ${installer_folders} ${other_folders})
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    # The including file's library: platform/<lib>/... or tests/platform/<lib>/...
    set(layer "")
    set(tests_of "")
    if(rel MATCHES "^platform/([a-z]+)/")
      set(layer ${CMAKE_MATCH_1})
    elseif(rel MATCHES "^tests/platform/([a-z]+)/")
      set(tests_of ${CMAKE_MATCH_1})
    endif()
    file(STRINGS ${f} includes REGEX "^#include \"platform/[a-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"platform/([a-z]+)/([^\"]*)\".*" "\\1;\\2" target "${line}")
      list(GET target 0 lib)
      list(GET target 1 header)
      if(folder IN_LIST installer_folders)
        string(APPEND bad "  ${rel}: ${line} (the installer includes only the public headers, platform/*.h)\n")
      elseif(layer AND NOT lib IN_LIST allowed_${layer})
        string(APPEND bad "  ${rel}: ${line} (${layer} may include only: ${allowed_${layer}})\n")
      elseif(header IN_LIST private_${lib} AND NOT lib STREQUAL layer AND NOT lib STREQUAL tests_of)
        string(APPEND bad "  ${rel}: ${line} (private to platform/${lib})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "platform includes that break the layers:\n${bad}")
endif()
