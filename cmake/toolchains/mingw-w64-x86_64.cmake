# Cross build for Windows with MinGW-w64 (x86_64), from Debian's packages
# g++-mingw-w64-x86-64 and libz-mingw-w64-dev.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNEL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Tests run the Windows executables under Wine (Debian's wine64).
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
