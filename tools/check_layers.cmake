# Folders depend only on folders below them. Fails, naming each offender, when a folder's source
# includes a header of its own level or above, or when a CMakeLists.txt of the folder links such a
# library. A lower folder reaches a higher service through an interface it declares and the higher
# one installs.
#   cmake -DROOT=<source tree> -P tools/check_layers.cmake

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT (the source tree to check) is not set")
endif()

# Lowest first; folders of one level (joined by a comma) must not include each other either.
set(_order platform runtime resources,vm framework physics render/device render/scene objects vehicles world app)

set(_rank 0)
set(_layers)
foreach(_level ${_order})
  string(REPLACE "," ";" _folders ${_level})
  foreach(_folder ${_folders})
    set(_rank_${_folder} ${_rank})
    list(APPEND _layers ${_folder})
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()

# The layer a path ("render/scene/texture.h") or a library name ("render_scene") is in; empty for
# anything outside them.
function(_layer_of path out)
  set(_layer "")
  if(path MATCHES "^render[/_](device|scene)([/_]|$)")
    set(_layer "render/${CMAKE_MATCH_1}")
  elseif(path MATCHES "^([a-z]+)([/_]|$)")
    set(_layer "${CMAKE_MATCH_1}")
  endif()
  if(NOT DEFINED _rank_${_layer})
    set(_layer "")
  endif()
  set(${out} "${_layer}" PARENT_SCOPE)
endfunction()

set(_faults 0)
foreach(_folder ${_layers})
  if(NOT IS_DIRECTORY ${ROOT}/${_folder})
    continue()
  endif()
  set(_own ${_rank_${_folder}})

  file(GLOB_RECURSE _sources RELATIVE ${ROOT} ${ROOT}/${_folder}/*.h ${ROOT}/${_folder}/*.cpp)
  foreach(_source ${_sources})
    file(STRINGS ${ROOT}/${_source} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_line}")
      _layer_of("${_header}" _to)
      if(_to AND NOT _to STREQUAL _folder AND NOT _rank_${_to} LESS _own)
        message("${_source} includes ${_header}: ${_folder} may only include folders below it")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()

  file(GLOB_RECURSE _lists RELATIVE ${ROOT} ${ROOT}/${_folder}/CMakeLists.txt)
  foreach(_list ${_lists})
    file(STRINGS ${ROOT}/${_list} _lines REGEX "velmora_[a-z_]+")
    foreach(_line ${_lines})
      string(REGEX REPLACE "#.*" "" _line "${_line}")
      string(REGEX MATCHALL "velmora_[a-z_]+" _names "${_line}")
      foreach(_name ${_names})
        string(REGEX REPLACE "^velmora_" "" _library ${_name})
        _layer_of("${_library}" _to)
        if(_to AND NOT _to STREQUAL _folder AND NOT _rank_${_to} LESS _own)
          message("${_list} names ${_name}: ${_folder} may only link folders below it")
          math(EXPR _faults "${_faults} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} dependencies point up or sideways")
endif()
