# Cross build for Windows with MinGW-w64 (i686), from Debian's packages
# g++-mingw-w64-i686 and libz-mingw-w64-dev.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
