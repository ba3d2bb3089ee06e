# netvane-<version>-windows-x86_64.zip: netvane.exe with the Qt DLLs and the
# plugins it loads, the MinGW runtime and README.txt, in one folder that runs
# as it is unpacked. Qt finds its plugins in the folders beside the program.
set(NETVANE_ZIP_NAME "netvane-${PROJECT_VERSION}-windows-x86_64")
set(NETVANE_ZIP "${PROJECT_BINARY_DIR}/${NETVANE_ZIP_NAME}.zip")

set(zip_files "$<TARGET_FILE:netvane>")
foreach(module Core Gui Widgets Network)
    list(APPEND zip_files "$<TARGET_FILE:Qt6::${module}>")
endforeach()
# folder in the zip, then the plugin's target
set(zip_plugins
    platforms QWindowsIntegrationPlugin
    imageformats QICOPlugin
    styles QWindowsVistaStylePlugin)

# The C++ runtime that MinGW links against, as the compiler finds it.
set(NETVANE_MINGW_RUNTIME "")
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${dll}")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND NETVANE_MINGW_RUNTIME "${path}")
endforeach()
list(APPEND zip_files ${NETVANE_MINGW_RUNTIME})

set(zip_plugin_lines "")
while(zip_plugins)
    list(POP_FRONT zip_plugins folder plugin)
    string(APPEND zip_plugin_lines "list(APPEND plugins \"${folder}\" \"$<TARGET_FILE:Qt6::${plugin}>\")\n")
endwhile()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/zipcontents.cmake" CONTENT
"set(files \"${zip_files}\")
set(plugins \"\")
${zip_plugin_lines}")

add_custom_command(OUTPUT "${NETVANE_ZIP}"
    COMMAND ${CMAKE_COMMAND}
        -DCONTENTS=${PROJECT_BINARY_DIR}/zipcontents.cmake
        -DREADME=${PROJECT_SOURCE_DIR}/app/README-windows.txt
        -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
        -DSTRIP=${CMAKE_STRIP}
        -DSTAGE=${PROJECT_BINARY_DIR}/zip/${NETVANE_ZIP_NAME}
        -DZIP=${NETVANE_ZIP}
        -P ${PROJECT_SOURCE_DIR}/cmake/packzip.cmake
    DEPENDS netvane "${PROJECT_BINARY_DIR}/zipcontents.cmake"
        ${PROJECT_SOURCE_DIR}/app/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/cmake/packzip.cmake
    COMMENT "Packing ${NETVANE_ZIP_NAME}.zip"
    VERBATIM)
add_custom_target(zip ALL DEPENDS "${NETVANE_ZIP}")
