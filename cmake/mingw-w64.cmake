# Cross-build for Windows x86-64 with Debian's mingw-w64 (POSIX threads variant, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Static C++ and thread runtimes: the programs run on a bare Windows (or wine) without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC 12 reports impossible overlaps in inlined std::string assignments at -O3 (a known false
# positive of -Wrestrict).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
