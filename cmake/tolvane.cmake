# One static library per source folder. Every .cpp under src/<folder>/ belongs
# to tolvane_<folder>; a folder without sources yields no library.
set(TOLVANE_ENGINE_FOLDERS core comm serve mazatrol script editor remote)
set(TOLVANE_LIBRARIES "")

function(tolvane_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs MATCHES "\\.cpp")
    return()
  endif()
  add_library(tolvane_${name} STATIC ${srcs})
  target_include_directories(tolvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tolvane_${name} PUBLIC ${ARGN})
  target_compile_definitions(tolvane_${name} PUBLIC
      TOLVANE_VERSION="${PROJECT_VERSION}" QT_NO_KEYWORDS)
  set(TOLVANE_LIBRARIES ${TOLVANE_LIBRARIES} tolvane_${name} PARENT_SCOPE)
endfunction()

# The engines call each other (the send engine runs script hooks, scripts start
# sends); static libraries may depend on each other in a cycle, so every engine
# library links every other one, and tolvane_engines names them all.
function(tolvane_link_engines)
  set(engines "")
  foreach(f ${TOLVANE_ENGINE_FOLDERS})
    if(TARGET tolvane_${f})
      list(APPEND engines tolvane_${f})
    endif()
  endforeach()
  foreach(a ${engines})
    # Repeat the cycle on the link line often enough for every chain of calls.
    set_property(TARGET ${a} PROPERTY LINK_INTERFACE_MULTIPLICITY 8)
    foreach(b ${engines})
      if(NOT a STREQUAL b)
        target_link_libraries(${a} PUBLIC ${b})
      endif()
    endforeach()
  endforeach()
  add_library(tolvane_engines INTERFACE)
  target_link_libraries(tolvane_engines INTERFACE ${engines} Qt6::Core)
  target_include_directories(tolvane_engines INTERFACE ${PROJECT_SOURCE_DIR}/src)
  # Both faces: the headless one always, the window one once it exists.
  add_library(tolvane_faces INTERFACE)
endfunction()
