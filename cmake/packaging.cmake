# Installation and the packages. Linux: the executable, the man page and,
# in /usr/share/doc/tarnel-extract, the README, the Debian changelog and the
# copyright file, laid out as Debian's policy asks (a .deb that lintian
# passes). Windows: a .zip of the exe with the README and the licence as
# text files with CR LF line ends.
include(GNUInstallDirs)
set(TARNEL_PACKAGE_NAME tarnel-extract)

# The changelog's newest entry must be this version: one place for it.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${TARNEL_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with version ${PROJECT_VERSION}")
endif()

# Debian's machine-readable copyright file, made from LICENSE.
file(READ LICENSE licence_text)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" licence_body "${licence_text}")
string(REGEX REPLACE "\n+$" "" licence_body "${licence_body}")
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body "${licence_body}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tarnel_extract\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The tarnel_extract authors\n"
  "License: Expat\n"
  " ${licence_body}\n")

configure_file(doc/tarnel_extract.1.in ${PROJECT_BINARY_DIR}/tarnel_extract.1 @ONLY)
configure_file(doc/tarnel_extract_all.1.in ${PROJECT_BINARY_DIR}/tarnel_extract_all.1 @ONLY)

if(WIN32)
  # Notepad opens .txt files, and older ones want CR LF.
  configure_file(README.md ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  install(TARGETS tarnel_extract tarnel_extract_all RUNTIME DESTINATION .)
else()
  # Debian wants the man page and the changelog compressed, reproducibly.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  foreach(page tarnel_extract tarnel_extract_all)
    add_custom_command(OUTPUT ${page}.1.gz
      COMMAND ${GZIP_PROGRAM} -9nf ${page}.1 -c > ${page}.1.gz
      DEPENDS ${PROJECT_BINARY_DIR}/${page}.1)
  endforeach()
  add_custom_command(OUTPUT changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > changelog.gz
    DEPENDS packaging/changelog)
  add_custom_target(compressed_docs ALL DEPENDS tarnel_extract.1.gz tarnel_extract_all.1.gz changelog.gz)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TARNEL_PACKAGE_NAME})
  install(TARGETS tarnel_extract tarnel_extract_all RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/tarnel_extract.1.gz ${PROJECT_BINARY_DIR}/tarnel_extract_all.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${doc_dir})
  # The static release executable is static on purpose: say why to lintian.
  if(TARNEL_STATIC)
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${TARNEL_PACKAGE_NAME})
  endif()
endif()

set(CPACK_PACKAGE_NAME ${TARNEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The tarnel_extract authors")
set(CPACK_PACKAGE_CONTACT "tarnel_extract maintainers <maintainers@tarnel-extract.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpacks the one resource held in a Tarnel file")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A Tarnel file is a gzip-compressed resource file holding one resource: a JPEG\n"
  "picture with an Age name and an image name, or a text resource of two texts.\n"
  "tarnel_extract expands the file into a temp file beside it, reads the\n"
  "resource's datatype and writes the picture or the texts into a file of their\n"
  "own in the working directory, or only expands the file. Damaged input is\n"
  "reported and whatever could be expanded is kept; an output appears under its\n"
  "name only once it is whole. tarnel_extract_all does the same for whole\n"
  "folders in one run, with several workers, a progress line and a summary.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME "windows-${CMAKE_SYSTEM_PROCESSOR}")
  # Unpacked, a zip makes one folder named after it, as Windows users expect.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from what the executable really loads (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
