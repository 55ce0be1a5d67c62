# What `cmake --install` puts beside the programs (their own install() rules
# live with the targets), and the Debian package `cpack -G DEB` makes of it.
# `cmake --install build/release --strip` strips the programs; the package
# always does.

# Manual pages: the version filled in, gzipped at build time.
set(qg_man_pages quillgate.1 quillgated.1 qgctl.1)
set(qg_man_outputs "")
foreach(page ${qg_man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}
    VERBATIM)
  list(APPEND qg_man_outputs ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${qg_man_outputs})
foreach(page ${qg_man_pages})
  if(page STREQUAL "quillgate.1" AND NOT TARGET quillgate)
    continue()  # the desktop program is not part of this build
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The systemd user unit (systemd looks for it under PREFIX/lib/systemd/user).
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quillgated.service DESTINATION lib/systemd/user)

install(FILES ${CMAKE_SOURCE_DIR}/data/linux/qgctl.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qgctl)

# The desktop entry and the application icon, with the desktop program.
if(TARGET quillgate)
  install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quillgate.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quillgate-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME quillgate.png)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quillgate.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The help pages, where this checkout has them (language.dat and the tray
# images are installed by the rules that build them, into QG_INSTALL_DATADIR).
if(EXISTS ${CMAKE_SOURCE_DIR}/data/help)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help DESTINATION ${QG_INSTALL_DATADIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# cpack -G DEB (from the build folder): dependencies from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME quillgate)
set(CPACK_PACKAGE_VENDOR "Quillgate")
set(CPACK_PACKAGE_CONTACT "Quillgate developers <quillgate@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "anti-spam mail agent between mail client and POP3 accounts")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillgate polls POP3 accounts, classifies each new message by the account's filter
profile and serves the mail it lets through to the mail client from a local
POP3 server; a local SMTP server takes the client's outgoing mail.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_LICENSE "GPL-3.0-or-later")
include(CPack)
