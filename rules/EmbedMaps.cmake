# Writes the maps of maps/*.json as C++ data (the client's compiled-in copy of the
# very files the server reads). Called from rules/CMakeLists.txt at configure time:
#   burrow_embed_maps(OUTPUT file.cpp FILES maze.json map01.json ...)

function(_burrow_map_number json out)
  if(json MATCHES "[.eE]")
    set(${out} "${json}f" PARENT_SCOPE)
  else()
    set(${out} "${json}.0f" PARENT_SCOPE)
  endif()
endfunction()

# A JSON array of arrays of numbers -> "{{a, b}, {c, d}}".
function(_burrow_map_list doc key out)
  string(JSON type ERROR_VARIABLE err TYPE "${doc}" ${key})
  if(err OR NOT type STREQUAL "ARRAY")
    set(${out} "{}" PARENT_SCOPE)
    return()
  endif()
  string(JSON n LENGTH "${doc}" ${key})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON m LENGTH "${doc}" ${key} ${i})
      math(EXPR mlast "${m} - 1")
      set(nums "")
      foreach(j RANGE ${mlast})
        string(JSON v GET "${doc}" ${key} ${i} ${j})
        _burrow_map_number("${v}" f)
        list(APPEND nums "${f}")
      endforeach()
      list(JOIN nums ", " joined)
      list(APPEND items "{${joined}}")
    endforeach()
  endif()
  list(JOIN items ", " all)
  set(${out} "{${all}}" PARENT_SCOPE)
endfunction()

function(_burrow_map_point doc key out)
  set(nums "")
  foreach(j 0 1)
    string(JSON v GET "${doc}" ${key} ${j})
    _burrow_map_number("${v}" f)
    list(APPEND nums "${f}")
  endforeach()
  list(JOIN nums ", " joined)
  set(${out} "{${joined}}" PARENT_SCOPE)
endfunction()

function(burrow_embed_maps)
  cmake_parse_arguments(E "" "OUTPUT" "FILES" ${ARGN})
  set(body "")
  foreach(file ${E_FILES})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} doc)
    string(JSON mapType GET "${doc}" mapType)
    string(JSON name GET "${doc}" name)
    _burrow_map_list("${doc}" roads roads)
    _burrow_map_list("${doc}" obstacles obstacles)
    _burrow_map_list("${doc}" spawns spawns)
    _burrow_map_point("${doc}" lionSpawn lion)
    set(bounds "{0, 0, 0, 0}")
    string(JSON btype ERROR_VARIABLE berr TYPE "${doc}" bounds)
    if(NOT berr AND btype STREQUAL "ARRAY")
      set(nums "")
      foreach(j 0 1 2 3)
        string(JSON v GET "${doc}" bounds ${j})
        _burrow_map_number("${v}" f)
        list(APPEND nums "${f}")
      endforeach()
      list(JOIN nums ", " joined)
      set(bounds "{${joined}}")
    endif()
    get_filename_component(base ${file} NAME)
    string(APPEND body "    // ${base}\n    maps.emplace_back(MapData{${mapType}, \"${name}\",\n        ${roads},\n        ${bounds},\n        ${obstacles},\n        ${spawns},\n        ${lion}});\n")
  endforeach()
  file(CONFIGURE OUTPUT ${E_OUTPUT} CONTENT "// Generated from maps/*.json by rules/EmbedMaps.cmake; edit the map files instead.
#include \"rules/BuiltinMaps.h\"

namespace rules {

const MapSet& builtinMaps() {
    static const MapSet set = [] {
    std::vector<GameMap> maps;
${body}    return MapSet(std::move(maps));
    }();
    return set;
}

} // namespace rules
" @ONLY)
endfunction()
