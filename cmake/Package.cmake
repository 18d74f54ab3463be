# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by `cpack -G DEB` in a build configured for
# /usr (scripts/package.sh does both): pelkran_<version>_<arch>.deb with
# everything `cmake --install` puts in place, its dependencies read off the
# shared libraries the programs link (dpkg-shlibdeps), and the two files
# Debian wants of every package in /usr/share/doc/pelkran: the copyright
# (the licence, GPL-3.0-or-later, in Debian's machine-readable form) and
# the changelog, both made here from the project's version and the date of
# its newest release in the AppStream file.
include(GNUInstallDirs)

set(PELKRAN_MAINTAINER "Vostrel <maintainer@pelkran.example.org>")
file(STRINGS ${CMAKE_SOURCE_DIR}/src/app/org.example.pelkran.Pelkran.metainfo.xml release_line
     REGEX "<release " LIMIT_COUNT 1)
string(REGEX MATCH "date=\"([0-9-]+)\"" _ "${release_line}")
set(PELKRAN_RELEASE_DATE ${CMAKE_MATCH_1})
string(SUBSTRING "${PELKRAN_RELEASE_DATE}" 0 4 release_year)
# The changelog's date in RFC 5322 form, noon UTC of the release day.
execute_process(COMMAND date -u -R -d "${PELKRAN_RELEASE_DATE} 12:00:00 UTC"
                OUTPUT_VARIABLE release_rfc5322 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE date_failed ERROR_QUIET)
if(date_failed OR NOT release_rfc5322)
  set(release_rfc5322 "Thu, 01 Jan 1970 00:00:00 +0000")
endif()

set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(WRITE ${doc_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Pelkran
Upstream-Contact: ${PELKRAN_MAINTAINER}
Source: https://pelkran.example.org/

Files: *
Copyright: ${release_year} Vostrel
License: GPL-3+
 This program is free software: you can redistribute it and/or modify
 it under the terms of the GNU General Public License as published by
 the Free Software Foundation, either version 3 of the License, or
 (at your option) any later version.
 .
 This program is distributed in the hope that it will be useful,
 but WITHOUT ANY WARRANTY; without even the implied warranty of
 MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
 GNU General Public License for more details.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in `/usr/share/common-licenses/GPL-3'.
")
file(WRITE ${doc_dir}/changelog
"pelkran (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; what it brings is in CHANGELOG.md of the
    source and at https://pelkran.example.org/.

 -- ${PELKRAN_MAINTAINER}  ${release_rfc5322}
")
# gzip -9n: no name or time stamp inside, so the bytes depend on the text.
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
                   COMMAND gzip -9nc ${doc_dir}/changelog > ${doc_dir}/changelog.gz
                   DEPENDS ${doc_dir}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelkran)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelkran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vostrel)
set(CPACK_PACKAGE_CONTACT ${PELKRAN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs stripped by a script of ours (CPack's own stripping leaves
# the .comment section in).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPackage.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser, extractor and packer for BSA and BA2 game archives")
# CPack puts a space before each line and " ." for an empty one.
set(CPACK_PACKAGE_DESCRIPTION
"Pelkran opens the BSA and BA2 archives in which Bethesda games (Skyrim,
Fallout, Starfield, Oblivion) keep their data, shows their folders and
files, previews them (textures of every DDS format, images, texts, string
tables, sounds) and extracts them, never writing outside the chosen folder.
It also shows a game's Data folder merged as the game loads it, with its
mods and conflicts, and packs new archives from a folder.

The package holds the window program, pelkran, and pelkran-cli, which
lists, extracts, describes, decodes and packs archives from scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pelkran.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so no library links them: the picture formats
# the preview shows beyond Qt's own (tga, tiff, webp).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
include(CPack)
