# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers. The posix thread model
# is the one that has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VERUP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VERUP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VERUP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VERUP_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VERUP_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VERUP_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and from prefixes given in
# CMAKE_PREFIX_PATH (the Windows Qt); programs (moc, rcc, uic) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VERUP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under Wine on this machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
