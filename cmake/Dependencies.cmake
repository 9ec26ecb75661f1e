# Imported targets for the libraries that scripts/deps built into the dependency cache, and for
# the header-only ones it exposes there. Each target links only what it names.
if(NOT IS_DIRECTORY "${DUSKMERE_DEPS_ROOT}/${DUSKMERE_TARGET}")
    message(FATAL_ERROR "DUSKMERE_DEPS_ROOT must name the folder that scripts/deps printed")
endif()
set(_deps ${DUSKMERE_DEPS_ROOT}/${DUSKMERE_TARGET})

function(duskmere_import name include_dir)
    add_library(dep::${name} INTERFACE IMPORTED GLOBAL)
    set(_libs)
    foreach(_lib IN LISTS ARGN)
        if(_lib MATCHES "^lib.*\\.a$")
            list(APPEND _libs ${_deps}/lib/${_lib})
        else()
            list(APPEND _libs ${_lib})
        endif()
    endforeach()
    set_target_properties(dep::${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${include_dir}"
        INTERFACE_LINK_LIBRARIES "${_libs}")
endfunction()

duskmere_import(boost ${DUSKMERE_DEPS_ROOT}/headers)
duskmere_import(json ${DUSKMERE_DEPS_ROOT}/headers)
duskmere_import(tinyxml ${_deps}/include/tinyxml libtinyxml.a)
set_property(TARGET dep::tinyxml APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
duskmere_import(gtest ${_deps}/include libgmock.a libgtest.a)

if(DUSKMERE_RENDERER)
    duskmere_import(protobuf ${_deps}/include libprotobuf.a)
    duskmere_import(luajit ${_deps}/include/luajit libluajit.a)
    duskmere_import(pugixml ${_deps}/include libpugixml.a)
    duskmere_import(re2 ${_deps}/include libre2.a)
    duskmere_import(vorbisfile ${_deps}/include libvorbisfile.a libvorbis.a libogg.a)
    # The sound tests encode their own Ogg files.
    duskmere_import(vorbisenc ${_deps}/include libvorbisenc.a libvorbis.a libogg.a)
    duskmere_import(curl ${_deps}/include libcurl.a ws2_32 crypt32 secur32 bcrypt advapi32)
    set_property(TARGET dep::curl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
endif()
