# Test programs run under Wine through scripts/wine-test, in a private prefix of this build tree.
# One CTest entry per program (a Wine start costs about a second); the "wine" fixture prepares
# the prefix and the display once and ends the wineserver when the run is over.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-test ${CMAKE_BINARY_DIR})
set(DUSKMERE_TEST_TIMEOUT 600 CACHE STRING "Seconds one test program may run")

add_test(NAME ${DUSKMERE_TARGET}.wine-start
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test ${CMAKE_BINARY_DIR} --start)
add_test(NAME ${DUSKMERE_TARGET}.wine-stop
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test ${CMAKE_BINARY_DIR} --stop)
set_tests_properties(${DUSKMERE_TARGET}.wine-start PROPERTIES FIXTURES_SETUP wine-${DUSKMERE_TARGET})
set_tests_properties(${DUSKMERE_TARGET}.wine-stop PROPERTIES FIXTURES_CLEANUP wine-${DUSKMERE_TARGET})

# duskmere_test(<name> [SHARED sources...] [RENDERER sources...] [LIBRARIES libs...])
# SHARED sources test what the shell shares and are built in both trees; RENDERER sources only in
# the 64-bit tree. A program with no sources for this tree is not made.
function(duskmere_test name)
    cmake_parse_arguments(ARG "" "" "SHARED;RENDERER;LIBRARIES" ${ARGN})
    set(sources ${ARG_SHARED})
    if(DUSKMERE_RENDERER)
        list(APPEND sources ${ARG_RENDERER})
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE TestSupport ${ARG_LIBRARIES})
    add_test(NAME ${DUSKMERE_TARGET}.${name} COMMAND ${name})
    set_tests_properties(${DUSKMERE_TARGET}.${name} PROPERTIES
        FIXTURES_REQUIRED wine-${DUSKMERE_TARGET}
        TIMEOUT ${DUSKMERE_TEST_TIMEOUT}
        ENVIRONMENT "DUSKMERE_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
