# Installing and packaging.
#   cmake --install build [--prefix DIR]   the panel and the stand-in in DIR/bin;
#       a README for the installed programs (with its screenshot), the
#       copyright file and the example simulator's source in
#       DIR/share/doc/vedrik; the desktop entry and the icon in
#       DIR/share/applications and DIR/share/icons
#   cmake --build build --target package   build/vedrik_<version>_<arch>.deb
# The package's dependencies are found by dpkg-shlibdeps from the libraries
# the two programs link, with the font and the GL library added. The desktop
# entry starts the panel in a terminal, in ~/.config/vedrik, where it keeps
# imgui.ini.
#
# On Windows (cmake/windows/mingw-w64.cmake) the package is a zip instead,
#   cpack -G ZIP     build-windows/vedrik-<version>-win64.zip
# one folder with the programs, SDL2.dll (stripped), the font, run-demo.bat,
# the README, the example's source and the licences (windows/README.txt
# lists them).
set(CPACK_PACKAGE_NAME vedrik)
# The version is the project's (project() in the top CMakeLists.txt).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS vedrik qz3-standin minimal-simulator RUNTIME DESTINATION .)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/SDL2.dll DESTINATION .)
  # The panel's TrueType font, read from beside it.
  install(FILES /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf DESTINATION .)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/run-demo.bat ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt
    ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/panel.png DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_simulator.cpp DESTINATION examples)
  # The licence of each part the zip carries and of each library built into
  # its programs: Debian's copyright files of the packages whose sources the
  # Windows libraries are built from (scripts/windows.sh), and of the
  # compiler's runtime that -static links in.
  foreach(licence IN ITEMS
      "vedrik.txt=${CMAKE_CURRENT_LIST_DIR}/debian/copyright"
      "SDL2.txt=/usr/share/doc/libsdl2-dev/copyright"
      "nng.txt=/usr/share/doc/libnng-dev/copyright"
      "dear-imgui.txt=/usr/share/doc/libimgui-dev/copyright"
      "nlohmann-json.txt=/usr/share/doc/nlohmann-json3-dev/copyright"
      "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
      "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"
      "dejavu-fonts.txt=/usr/share/doc/fonts-dejavu-core/copyright")
    string(REPLACE "=" ";" pair "${licence}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file}, the licence the zip ships as licences/${name}, is missing")
    endif()
    install(FILES ${file} DESTINATION licences RENAME ${name})
  endforeach()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vedrik-${CPACK_PACKAGE_VERSION}-win64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS vedrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qz3-standin)
  install(TARGETS qz3-standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The installed README: how to run the installed programs, then the parts of
# the project's README that hold for them (using the panel, the wire
# protocol, attaching a simulator), without the checkout's paths.
file(READ ${PROJECT_SOURCE_DIR}/README.md project_readme)
function(readme_part from to out)
  string(FIND "${project_readme}" "${from}" begin)
  string(FIND "${project_readme}" "${to}" end)
  if(begin EQUAL -1 OR end LESS_EQUAL begin)
    message(FATAL_ERROR "README.md: no part from '${from}' to '${to}' for the installed README")
  endif()
  math(EXPR length "${end} - ${begin}")
  string(SUBSTRING "${project_readme}" ${begin} ${length} part)
  set(${out} "${part}" PARENT_SCOPE)
endfunction()
readme_part("## Using the panel" "## Layout" using)
readme_part("## The wire protocol in brief" "## The stand-in simulator" protocol)
readme_part("**Attaching.**" "## Install" attaching)
string(REPLACE "`build/vedrik 2>/dev/null`" "`vedrik 2>/dev/null`" attaching "${attaching}")
string(REGEX REPLACE "[ \n]\\(`standin/send_backlog.hpp`\\)" "" attaching "${attaching}")
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/README.running.md running)
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/README.attach.md attach)
file(WRITE ${CMAKE_BINARY_DIR}/installed/README.md "${running}${using}${protocol}${attach}${attaching}")
install(FILES ${CMAKE_BINARY_DIR}/installed/README.md ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/vedrik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/vedrik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/vedrik.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${PROJECT_SOURCE_DIR}/docs/panel.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_simulator.cpp DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the QZ3_MK processor simulator, with a stand-in simulator")
set(CPACK_PACKAGE_CONTACT "Vedrik developers <vedrik@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL loads the OpenGL library when it makes the GL context, which no link
# shows dpkg-shlibdeps; the panel reads its TrueType font from
# fonts-dejavu-core.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, fonts-dejavu-core")
include(CPack)

# The package's end-to-end test packs this build tree.
if(TARGET package_test)
  target_compile_definitions(package_test PRIVATE VEDRIK_CPACK_CONFIG="${CMAKE_BINARY_DIR}/CPackConfig.cmake"
    VEDRIK_BUILD_DIR="${CMAKE_BINARY_DIR}" VEDRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(package_test vedrik)
  if(TARGET qz3-standin)
    add_dependencies(package_test qz3-standin)
  endif()
endif()
