# Installation and packaging: what `cmake --install` puts where, the Debian
# package `cpack -G DEB` makes from it, and the tests that check both (the
# man pages render cleanly, an install into a scratch prefix holds every
# file, the package carries its dependencies and passes lintian).
include(GNUInstallDirs)

set(REEL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/reelhouse")

install(TARGETS reelhous reelcat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET reelvol)
    install(TARGETS reelvol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The maintainer the package and its changelog name: the packager's own
# DEBFULLNAME and DEBEMAIL (as Debian's tools take them) when set.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(REEL_DEFAULT_CONTACT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(REEL_DEFAULT_CONTACT "Reelhouse developers <reelhouse@example.org>")
endif()
set(REEL_PACKAGE_CONTACT "${REEL_DEFAULT_CONTACT}" CACHE STRING
        "Maintainer named in the Debian package and its changelog (Name <address>)")
# A build directory configured by an older tree keeps that tree's default,
# which lintian refuses; it gives way to today's.
if(REEL_PACKAGE_CONTACT STREQUAL "Reelhouse maintainers <root@localhost>")
    set(REEL_PACKAGE_CONTACT "${REEL_DEFAULT_CONTACT}" CACHE STRING
        "Maintainer named in the Debian package and its changelog (Name <address>)" FORCE)
endif()

# Every page in man/ is installed, so a new program's page needs no rule.
# The pages and the changelog are installed compressed with gzip -9n, as
# Debian wants them (-n: no name or time in the header, so the same
# sources give the same bytes); man reads them so under any prefix.
file(GLOB REEL_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB REEL_MAN5_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.5)
string(TIMESTAMP REEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)
find_program(REEL_GZIP gzip REQUIRED)
set(REEL_COMPRESSED_MAN_PAGES "")
set(REEL_COMPRESSED_MAN5_PAGES "")
foreach(page ${REEL_MAN_PAGES} ${REEL_MAN5_PAGES} ${PROJECT_BINARY_DIR}/packaging/changelog)
    get_filename_component(name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND sh -c "\"$0\" -9nc <\"$1\" >\"$2\"" ${REEL_GZIP} ${page} ${compressed}
                       DEPENDS ${page} VERBATIM)
    if(page MATCHES "\\.1$")
        list(APPEND REEL_COMPRESSED_MAN_PAGES ${compressed})
    elseif(page MATCHES "\\.5$")
        list(APPEND REEL_COMPRESSED_MAN5_PAGES ${compressed})
    else()
        set(REEL_COMPRESSED_CHANGELOG ${compressed})
    endif()
endforeach()
add_custom_target(reel_compressed_docs ALL DEPENDS ${REEL_COMPRESSED_MAN_PAGES} ${REEL_COMPRESSED_MAN5_PAGES}
                                                   ${REEL_COMPRESSED_CHANGELOG})
install(FILES ${REEL_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${REEL_COMPRESSED_MAN5_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES ${REEL_COMPRESSED_CHANGELOG} ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${REEL_DOCDIR})

# The systemd units (a restore worker per door directory, a daily expire),
# written at install time so they name reelvol where this install puts it
# (/usr/bin from the .deb, /usr/local/bin by default); the settings file's
# example goes with the guides.
if(TARGET reelvol)
    install(CODE "
        foreach(unit reelvol-restore@.service reelvol-expire@.service reelvol-expire@.timer)
            file(READ \"${PROJECT_SOURCE_DIR}/systemd/\${unit}\" text)
            string(REPLACE \"@REELVOL@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/reelvol\" text \"\${text}\")
            set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
            message(STATUS \"Installing: \${dest}/\${unit}\")
            file(WRITE \"\${dest}/\${unit}\" \"\${text}\")
        endforeach()")
    install(FILES ${PROJECT_SOURCE_DIR}/systemd/reelvol.default DESTINATION ${REEL_DOCDIR})
endif()

# The guides, the demo door directory and the example REELREQ.BAT files.
# The demo script builds from a source tree, so it stays out.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/hosts.md
        DESTINATION ${REEL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${REEL_DOCDIR}
        USE_SOURCE_PERMISSIONS
        PATTERN run-demo.sh EXCLUDE
        PATTERN run-volumes-demo.sh EXCLUDE)

# The Debian package.  Its dependencies come from dpkg-shlibdeps where it is
# installed (dpkg-dev), else from the libraries a C++ program always needs.
set(CPACK_PACKAGE_NAME reelhouse)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Reelhouse")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door for requesting files restored from backup tapes")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Reelhouse is a BBS door: callers browse the listings of the files a sysop\n"
    " keeps on backup tapes and request files to be restored for download.\n"
    " reelcat adds lines to the catalogues the door shows; reelvol builds\n"
    " them from archives and tapes and restores the requested files.")
set(CPACK_PACKAGE_CONTACT "${REEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(REEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(REEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libarchive13, libssl3")
endif()
include(CPack)

# Tests of the install (shell scripts; exit 77 is a skip), built with the
# other tests.
if(NOT REEL_TESTS)
    return()
endif()
enable_testing()
add_test(NAME man_pages_render_without_warnings
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/man_lint.sh ${PROJECT_SOURCE_DIR}/man)
add_test(NAME install_into_a_scratch_prefix
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
                 ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
add_test(NAME debian_package_with_its_dependencies
         COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/deb_test.sh
                 ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(man_pages_render_without_warnings debian_package_with_its_dependencies
                     PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(install_into_a_scratch_prefix debian_package_with_its_dependencies
                     PROPERTIES TIMEOUT 120)
