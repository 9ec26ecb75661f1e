# The shell's target: 32-bit Windows.
set(DUSKMERE_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
