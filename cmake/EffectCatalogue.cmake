# The built-in effect catalogue as resources: one resource line per file of content/effects (the
# effect files and their Lua modules, each under its own upper-case name), written at configure
# time into the build tree. The renderer's resource script and the material tests include it, so
# both carry the same catalogue.
if(NOT DUSKMERE_RENDERER)
    return()
endif()
file(GLOB _effect_files CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/content/effects/*.XML ${CMAKE_SOURCE_DIR}/content/effects/*.LUA)
list(SORT _effect_files)
set(_lines "// The built-in effect catalogue and its Lua modules, under their resource names.\n")
foreach(_file IN LISTS _effect_files)
    get_filename_component(_name ${_file} NAME)
    string(APPEND _lines "${_name} RCDATA \"${_name}\"\n")
endforeach()
set(DUSKMERE_EFFECT_FILES ${_effect_files})
set(DUSKMERE_EFFECTS_DIR ${CMAKE_SOURCE_DIR}/content/effects)
set(DUSKMERE_CATALOGUE_RC ${CMAKE_BINARY_DIR}/content/Catalogue.rc)
file(CONFIGURE OUTPUT ${DUSKMERE_CATALOGUE_RC} CONTENT "${_lines}" @ONLY)
