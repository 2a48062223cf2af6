# The LibreOffice SDK for the spreadsheet layer: the C++ UNO runtime libraries
# and headers, and the office API's C++ headers generated at build time by
# cppumaker from the installed office's type libraries into the build folder.
# Defines the interface target office_sdk and the custom target office_uno_headers.

set(TOLVANE_OFFICE_SDK_DIR /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice SDK folder")
set(TOLVANE_OFFICE_PROGRAM_DIR /usr/lib/libreoffice/program CACHE PATH "LibreOffice program folder")

find_program(OFFICE_CPPUMAKER cppumaker HINTS ${TOLVANE_OFFICE_SDK_DIR}/bin REQUIRED)
find_path(OFFICE_SDK_INCLUDE_DIR sal/config.h HINTS ${TOLVANE_OFFICE_SDK_DIR}/include REQUIRED)
foreach(lib uno_cppu uno_cppuhelpergcc3 uno_sal)
  find_library(OFFICE_${lib} NAMES ${lib} HINTS ${TOLVANE_OFFICE_SDK_DIR}/lib REQUIRED NO_DEFAULT_PATH)
endforeach()
set(office_type_libraries ${TOLVANE_OFFICE_PROGRAM_DIR}/types.rdb ${TOLVANE_OFFICE_PROGRAM_DIR}/types/offapi.rdb)
foreach(rdb ${office_type_libraries})
  if(NOT EXISTS ${rdb})
    message(FATAL_ERROR "Office type library ${rdb} not found (package libreoffice-dev)")
  endif()
endforeach()

set(office_uno_dir ${CMAKE_BINARY_DIR}/office_uno/include)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/office_uno/headers.stamp
  COMMAND ${OFFICE_CPPUMAKER} -Gc -O${office_uno_dir} ${office_type_libraries}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/office_uno/headers.stamp
  DEPENDS ${office_type_libraries}
  COMMENT "Generating the office API headers"
  VERBATIM)
add_custom_target(office_uno_headers DEPENDS ${CMAKE_BINARY_DIR}/office_uno/headers.stamp)

add_library(office_sdk INTERFACE)
target_include_directories(office_sdk SYSTEM INTERFACE ${office_uno_dir} ${OFFICE_SDK_INCLUDE_DIR})
target_compile_definitions(office_sdk INTERFACE LINUX UNX CPPU_ENV=gcc3
    TOLVANE_OFFICE_PROGRAM_DIR="${TOLVANE_OFFICE_PROGRAM_DIR}")
# The runtime's private libraries live next to it in the program folder.
target_link_libraries(office_sdk INTERFACE ${OFFICE_uno_cppu} ${OFFICE_uno_cppuhelpergcc3} ${OFFICE_uno_sal}
    "-Wl,-rpath-link,${TOLVANE_OFFICE_PROGRAM_DIR}" "-Wl,-rpath,${TOLVANE_OFFICE_PROGRAM_DIR}")
