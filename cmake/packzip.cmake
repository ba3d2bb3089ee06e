# Packs the Windows zip: cmake -DCONTENTS=... -DREADME=... -DLICENSE=... -DSTRIP=...
# -DSTAGE=folder -DZIP=file -P packzip.cmake. CONTENTS sets `files` (copied
# beside the program) and `plugins` (pairs of folder and plugin file).
include("${CONTENTS}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")

set(binaries "")
foreach(file IN LISTS files)
    file(COPY "${file}" DESTINATION "${STAGE}")
    get_filename_component(name "${file}" NAME)
    list(APPEND binaries "${STAGE}/${name}")
endforeach()
while(plugins)
    list(POP_FRONT plugins folder file)
    file(COPY "${file}" DESTINATION "${STAGE}/${folder}")
    get_filename_component(name "${file}" NAME)
    list(APPEND binaries "${STAGE}/${folder}/${name}")
endwhile()
if(STRIP)
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()
# The README ends with the licence. Windows' Notepad before 2018 wants CRLF
# line ends.
file(READ "${README}" text)
file(READ "${LICENSE}" licence)
string(APPEND text "${licence}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${STAGE}/README.txt" "${text}")

get_filename_component(parent "${STAGE}" DIRECTORY)
get_filename_component(top "${STAGE}" NAME)
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${top}"
    WORKING_DIRECTORY "${parent}" COMMAND_ERROR_IS_FATAL ANY)
