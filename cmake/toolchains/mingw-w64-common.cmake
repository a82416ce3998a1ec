# Shared part of the MinGW-w64 toolchain files: each sets
# CMAKE_SYSTEM_PROCESSOR and TARNEL_MINGW_TRIPLE, then includes this.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the C++ library then has std::mutex and friends,
# which GoogleTest needs; -static links its winpthread in.
set(CMAKE_C_COMPILER ${TARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no libstdc++, libgcc or zlib DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
