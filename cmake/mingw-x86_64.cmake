# The renderer's target: 64-bit Windows.
set(DUSKMERE_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
