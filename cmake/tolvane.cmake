# One static library per source folder. Every .cpp under src/<folder>/ belongs
# to tolvane_<folder>; a folder without sources yields no library.

# Links `target` with each of the libraries given that exists: a layer whose
# folder has no sources yet is left out, so callers may name every layer
# below them. Anything that is not one of our libraries is linked as given.
function(tolvane_link_existing target scope)
  foreach(lib ${ARGN})
    if(lib MATCHES "^tolvane_" AND NOT TARGET ${lib})
      continue()
    endif()
    target_link_libraries(${target} ${scope} ${lib})
  endforeach()
endfunction()

function(tolvane_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs MATCHES "\\.cpp")
    return()
  endif()
  add_library(tolvane_${name} STATIC ${srcs})
  target_include_directories(tolvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  tolvane_link_existing(tolvane_${name} PUBLIC ${ARGN})
  target_compile_definitions(tolvane_${name} PUBLIC
      TOLVANE_VERSION="${PROJECT_VERSION}" QT_NO_KEYWORDS)
endfunction()
