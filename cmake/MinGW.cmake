# Shared part of the MinGW-w64 toolchains; the per-target files set DUSKMERE_MINGW_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${DUSKMERE_MINGW_ARCH})

set(_triple ${DUSKMERE_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs must run without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# DUSKMERE_DEPS_ROOT is the dependency cache folder (scripts/deps); each target has its own part.
if(DUSKMERE_MINGW_ARCH STREQUAL x86_64)
    set(DUSKMERE_TARGET win64)
else()
    set(DUSKMERE_TARGET win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DUSKMERE_DEPS_ROOT DUSKMERE_MINGW_ARCH)
list(APPEND CMAKE_FIND_ROOT_PATH ${DUSKMERE_DEPS_ROOT}/${DUSKMERE_TARGET})
