# Finds ISA-L and sets TARNEL_HAVE_ISAL (included by CMakeLists.txt).
#
# ISA-L's inflate, the faster engine, where Debian has it (libisal-dev:
# native x86-64) or where scripts/isal-build.sh built it from Debian's
# source package (a static library, for the release build and for the
# Windows x64 build). zlib's inflate serves everywhere else. A build that
# inflates with zlib links no ISA-L at all.
if(TARNEL_ISAL_ROOT)
  find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h PATHS ${TARNEL_ISAL_ROOT}/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ISAL_LIBRARY NAMES libisal.a PATHS ${TARNEL_ISAL_ROOT}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
  find_library(ISAL_LIBRARY isal)
endif()
set(isal_found OFF)
if(ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
  set(isal_found ON)
endif()
# The tail decoding (src/gzip/inflate_isal.cpp) reads ISA-L's decoder table
# layout, which is the same in every release from 2.25 to 2.32.1 (checked
# against their sources). Another version, or one that does not say which
# it is, is left out: the build then inflates with zlib alone.
# scripts/isal-build.sh reads these two lines.
set(TARNEL_ISAL_KNOWN_FROM 2.25.0)
set(TARNEL_ISAL_KNOWN_TO 2.32.1)
if(isal_found)
  set(isal_version "")
  foreach(header ${ISAL_INCLUDE_DIR}/isa-l.h ${ISAL_INCLUDE_DIR}/isa-l/isa-l.h)
    if(EXISTS ${header} AND isal_version STREQUAL "")
      file(STRINGS ${header} isal_version_lines REGEX "^#define ISAL_(MAJOR|MINOR|PATCH)_VERSION ")
      foreach(part MAJOR MINOR PATCH)
        string(REGEX MATCH "ISAL_${part}_VERSION ([0-9]+)" ignored "${isal_version_lines}")
        set(isal_${part} "${CMAKE_MATCH_1}")
      endforeach()
      if(NOT isal_MAJOR STREQUAL "" AND NOT isal_MINOR STREQUAL "")
        if(isal_PATCH STREQUAL "")
          set(isal_PATCH 0)
        endif()
        set(isal_version "${isal_MAJOR}.${isal_MINOR}.${isal_PATCH}")
      endif()
    endif()
  endforeach()
  if(isal_version STREQUAL "" OR isal_version VERSION_LESS TARNEL_ISAL_KNOWN_FROM OR
     isal_version VERSION_GREATER TARNEL_ISAL_KNOWN_TO)
    message(STATUS "tarnel_extract: ISA-L ${isal_version} found in ${ISAL_INCLUDE_DIR}, but only "
                   "${TARNEL_ISAL_KNOWN_FROM} to ${TARNEL_ISAL_KNOWN_TO} are known: inflating with zlib alone")
    set(isal_found OFF)
  endif()
endif()
if(TARNEL_INFLATE_ENGINE STREQUAL "isal" AND NOT isal_found)
  message(FATAL_ERROR "TARNEL_INFLATE_ENGINE=isal, but no ISA-L (libisal-dev) of a known version was found")
endif()
if(isal_found AND NOT TARNEL_INFLATE_ENGINE STREQUAL "zlib")
  set(TARNEL_HAVE_ISAL ON)
else()
  set(TARNEL_HAVE_ISAL OFF)
endif()
