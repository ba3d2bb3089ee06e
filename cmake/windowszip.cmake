# netvane-<version>-windows-x86_64.zip: netvane.exe with the Qt DLLs and the
# plugins it loads, netvane-serve.exe beside it (Qt Core and Network, which
# netvane.exe ships, and no plugin), the MinGW runtime, README.txt and the
# licence texts of what it ships in LICENSES, in one folder that runs as it
# is unpacked. Qt finds its plugins in the folders beside the program.
set(NETVANE_ZIP_NAME "netvane-${PROJECT_VERSION}-windows-x86_64")
set(NETVANE_ZIP "${PROJECT_BINARY_DIR}/${NETVANE_ZIP_NAME}.zip")

set(zip_files "$<TARGET_FILE:netvane>" "$<TARGET_FILE:netvane-serve>")
foreach(module Core Gui Widgets Network)
    list(APPEND zip_files "$<TARGET_FILE:Qt6::${module}>")
endforeach()
# folder in the zip, then the plugin's target
set(zip_plugins
    platforms QWindowsIntegrationPlugin
    imageformats QICOPlugin
    styles QWindowsVistaStylePlugin)

# The Debian package that holds `file`, in `package`, and its version, in
# `version`; the configure fails when no package with a copyright file does.
function(debian_package_of file package version)
    execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    string(REGEX MATCH "^[^:, ]+" name "${owner}")
    if(failed OR NOT EXISTS "/usr/share/doc/${name}/copyright")
        message(FATAL_ERROR "no Debian package with a copyright file holds ${file}")
    endif()
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${name}
        OUTPUT_VARIABLE installed COMMAND_ERROR_IS_FATAL ANY)
    set(${package} "${name}" PARENT_SCOPE)
    set(${version} "${installed}" PARENT_SCOPE)
endfunction()

# The C++ runtime that MinGW links against, as the compiler finds it, and
# the copyright file of the Debian package that each DLL comes from, for
# LICENSES: GCC's runtime libraries, under the GPL-3 with the GCC Runtime
# Library Exception 3.1, and MinGW-w64's winpthreads, whose package also
# holds the start-up code that the compiler links into every binary.
set(mingw_runtime
    libgcc_s_seh-1.dll GCC-runtime.txt
    libstdc++-6.dll GCC-runtime.txt
    libwinpthread-1.dll MinGW-w64.txt)
set(NETVANE_MINGW_RUNTIME "")
set(zip_licences "")
set(runtime_packages "")
while(mingw_runtime)
    list(POP_FRONT mingw_runtime dll licence)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${dll}")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND NETVANE_MINGW_RUNTIME "${path}")
    debian_package_of("${path}" package package_version)
    if(NOT licence IN_LIST zip_licences)
        list(APPEND zip_licences ${licence} "/usr/share/doc/${package}/copyright")
        list(APPEND runtime_packages "${package} ${package_version}")
    endif()
endwhile()
list(APPEND zip_files ${NETVANE_MINGW_RUNTIME})
list(JOIN runtime_packages " and\n  " NETVANE_RUNTIME_PACKAGES)

# Qt's own Chinese texts (the line editors' context menu), which the program
# loads from translations beside it on a Chinese Windows: those of the Qt it
# is built on, of the same version, from Debian's qt6-translations-l10n,
# under the GPL-3 with the Qt Company's exception, in its copyright file.
set(qt_translation "${QT_HOST_PATH}/share/qt6/translations/qtbase_zh_CN.qm")
if(NOT EXISTS "${qt_translation}")
    message(FATAL_ERROR "${qt_translation} is missing: install qt6-translations-l10n")
endif()
debian_package_of("${qt_translation}" package package_version)
set(zip_data translations "${qt_translation}")
list(APPEND zip_licences Qt-translations.txt "/usr/share/doc/${package}/copyright")
set(NETVANE_TRANSLATION_PACKAGE "${package} ${package_version}")

# Qt's licence texts, as tools/windows-qt.sh kept them from the source it
# built Qt from, in the prefix's licenses folder; SOURCE there names that
# source package and its version. Qt is used under the LGPL-3, which adds to
# the GPL-3 (also the GCC runtime libraries' licence).
get_filename_component(qt_licences "${Qt6_DIR}/../../../licenses" ABSOLUTE)
if(NOT EXISTS "${qt_licences}/SOURCE")
    message(FATAL_ERROR "${qt_licences}/SOURCE is missing: build Qt with tools/windows-qt.sh")
endif()
list(APPEND zip_licences
    LGPL-3.0.txt "${qt_licences}/LICENSES/LGPL-3.0-only.txt"
    GPL-3.0.txt "${qt_licences}/LICENSES/GPL-3.0-only.txt")
# The code of other projects that Qt builds into the shipped DLLs and whose
# licences ask for their notice in copies of the binaries: a file of
# LICENSES, then the ids in Qt's qt_attribution.json files that it covers;
# each file gets their copyright lines and licence texts. Built in too, but
# asking for no notice in binaries: zlib and libpng (their licences ask
# nothing of binaries), blake2 (CC0 or Apache-2.0: taken under CC0), siphash
# and SHA-3's Keccak code (CC0), MD4, MD5 and SHA-1 (public domain) and the
# sRGB colour profile (it carries its own copyright tag, as its licence asks).
set(zip_notices
    "double-conversion.txt=doubleconversion"
    "easing.txt=easing"
    "pcre2.txt=pcre2,pcre2-sljit"
    "rfc6234.txt=rfc6234"
    "sha3-endian.txt=sha3_endian"
    "tinycbor.txt=tinycbor"
    "unicode.txt=unicode-character-database,unicode-cldr"
    "freetype.txt=freetype,freetype-bdf,freetype-pcf,grayraster"
    "harfbuzz.txt=harfbuzz-ng"
    "md4c.txt=md4c"
    "image-scaling.txt=smooth-scaling-algorithm"
    "x11-region.txt=xserverhelper"
    "aglfn.txt=aglfn"
    "webgradients.txt=webgradients"
    "libpsl.txt=libpsl"
    "public-suffix-list.txt=psl")

set(zip_plugin_lines "")
while(zip_plugins)
    list(POP_FRONT zip_plugins folder plugin)
    string(APPEND zip_plugin_lines "list(APPEND plugins \"${folder}\" \"$<TARGET_FILE:Qt6::${plugin}>\")\n")
endwhile()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/zipcontents.cmake" CONTENT
"set(files \"${zip_files}\")
set(plugins \"\")
${zip_plugin_lines}set(data \"${zip_data}\")
set(licences \"${zip_licences}\")
set(qt_licences \"${qt_licences}\")
set(notices \"${zip_notices}\")
set(runtime_packages \"${NETVANE_RUNTIME_PACKAGES}\")
set(translation_package \"${NETVANE_TRANSLATION_PACKAGE}\")
")

add_custom_command(OUTPUT "${NETVANE_ZIP}"
    COMMAND ${CMAKE_COMMAND}
        -DCONTENTS=${PROJECT_BINARY_DIR}/zipcontents.cmake
        -DREADME=${PROJECT_SOURCE_DIR}/app/README-windows.txt
        -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
        -DSTRIP=${CMAKE_STRIP}
        -DSTAGE=${PROJECT_BINARY_DIR}/zip/${NETVANE_ZIP_NAME}
        -DZIP=${NETVANE_ZIP}
        -P ${PROJECT_SOURCE_DIR}/cmake/packzip.cmake
    DEPENDS netvane netvane-serve "${PROJECT_BINARY_DIR}/zipcontents.cmake" "${qt_licences}/SOURCE" "${qt_translation}"
        ${PROJECT_SOURCE_DIR}/app/README-windows.txt ${PROJECT_SOURCE_DIR}/LICENSE
        ${PROJECT_SOURCE_DIR}/cmake/packzip.cmake
    COMMENT "Packing ${NETVANE_ZIP_NAME}.zip"
    VERBATIM)
add_custom_target(zip ALL DEPENDS "${NETVANE_ZIP}")
