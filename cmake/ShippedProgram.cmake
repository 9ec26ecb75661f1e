# duskmere_shipped_program(<target>): a program of the delivery. Its sections are page-aligned in
# the file too, so that the loader maps the image (its resources included) instead of reading it
# into memory; its debug information goes into "<program>.debug" beside it, kept in the build for
# crash dumps, and the program keeps only a link to that file.
function(duskmere_shipped_program target)
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096 -Wl,--section-alignment,4096)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()
