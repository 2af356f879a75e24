# What `cmake --install build/native` and the Debian package (cpack -G DEB,
# see scripts/package.sh) carry:
#
#   bin/onesetup                                  the builder
#   share/onesetup/stubs/launcher.exe             the i686 launcher, the product
#   share/onesetup/stubs/launcher-x64.exe         the x86_64 launcher, for
#                                                 packages built with arch = x64
#   share/man/man1/onesetup.1                     the manual page (from --help)
#   share/doc/onesetup/example/                   the example project
#
# The launchers are Windows programs, so the win32 and win64 builds make
# them; the native install takes them from those builds' folders.
include(GNUInstallDirs)

set(ONESETUP_WIN32_BUILD "${PROJECT_SOURCE_DIR}/build/win32" CACHE PATH
  "Build folder of the win32 preset, whose i686 launcher is installed as the stub")
set(ONESETUP_WIN64_BUILD "${PROJECT_SOURCE_DIR}/build/win64" CACHE PATH
  "Build folder of the win64 preset, whose x86_64 launcher is installed as the x64 stub")

set(stubs_dir ${CMAKE_INSTALL_DATADIR}/onesetup/stubs)
set(i686_stub ${ONESETUP_WIN32_BUILD}/launcher/launcher.exe)
set(x86_64_stub ${ONESETUP_WIN64_BUILD}/launcher/launcher.exe)

install(TARGETS onesetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(CODE "
  if(NOT EXISTS \"${i686_stub}\")
    message(WARNING \"no i686 launcher at ${i686_stub}: onesetup is installed without its stub \"
      \"and needs --launcher; build the win32 preset first \"
      \"(cmake --preset win32 && cmake --build --preset win32 --target launcher)\")
  endif()")
install(FILES ${i686_stub} DESTINATION ${stubs_dir} OPTIONAL)
install(FILES ${x86_64_stub} DESTINATION ${stubs_dir} RENAME launcher-x64.exe OPTIONAL)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/example/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/onesetup/example)

# The manual page is made from --help, so the two always agree.
find_program(ONESETUP_HELP2MAN help2man)
if(ONESETUP_HELP2MAN)
  set(man_page ${PROJECT_BINARY_DIR}/onesetup.1)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${ONESETUP_HELP2MAN} --no-info --no-discard-stderr
      --version-string=${PROJECT_VERSION}
      "--name=make self-installing packages for 32-bit Windows"
      --include=${PROJECT_SOURCE_DIR}/tool/onesetup.h2m
      --output=${man_page} $<TARGET_FILE:onesetup>
    DEPENDS onesetup ${PROJECT_SOURCE_DIR}/tool/onesetup.h2m
    COMMENT "Making the manual page onesetup.1"
    VERBATIM)
  add_custom_target(onesetup_man ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "no help2man: the install carries no manual page")
endif()

# The Debian package. Its version is the project's (project() above);
# dpkg-shlibdeps finds the run-time libraries (the C++ runtime).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME onesetup)
set(CPACK_PACKAGE_VENDOR "OneSetup")
set(CPACK_PACKAGE_CONTACT "OneSetup developers <onesetup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builder of self-installing packages for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION "onesetup turns a folder of files into one self-installing program\n\
for 32-bit Windows, and lists, extracts and verifies such packages.\n\
The package carries the i686 launcher stub that onesetup uses by default.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# cpack installs what is built, without building the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
