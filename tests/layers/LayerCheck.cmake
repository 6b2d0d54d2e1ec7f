# Fails when a source includes upward: each folder may include its own
# headers and those of lower layers only. Run as
#   cmake -DSOURCE_DIR=<tree> -P LayerCheck.cmake
#
# platform < blocks < volume < files
#   < discovery, transfer, settings < ui, cli, fuzz
# Folders of one layer do not include each other. probe/ stands alone: it
# includes only itself and nobody includes it. Only settings/ (QtCore) and
# the window include Qt headers.

cmake_minimum_required(VERSION 3.25)

set(layer_platform 0)
set(layer_blocks 1)
set(layer_volume 2)
set(layer_files 3)
set(layer_discovery 4)
set(layer_transfer 4)
set(layer_settings 4)
set(layer_ui 5)
set(layer_cli 5)
set(layer_fuzz 5)
set(folders platform blocks volume files discovery transfer settings ui cli fuzz probe)
set(qt_free platform blocks volume files discovery transfer cli)

# The folder a path (relative to the tree) lies in: the longest one matching.
function(folder_of path out)
  set(found "")
  foreach(f IN LISTS folders)
    string(LENGTH "${f}" n)
    string(LENGTH "${found}" m)
    string(SUBSTRING "${path}/" 0 ${n} head)
    if(head STREQUAL f AND n GREATER m)
      string(SUBSTRING "${path}/" ${n} 1 sep)
      if(sep STREQUAL "/")
        set(found "${f}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(f IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${f}/*.h" "${SOURCE_DIR}/${f}/*.cpp")
  foreach(source IN LISTS sources)
    folder_of("${source}" own)
    if(NOT own STREQUAL f)
      continue() # a subfolder with its own entry is checked under it
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
      if(line MATCHES "include[ \t]*<")
        if(f IN_LIST qt_free AND header MATCHES "^Q|^qt")
          list(APPEND problems "${source}: includes Qt (${header}), which stays above the ${f} layer")
        endif()
        continue()
      endif()
      folder_of("${header}" target)
      if(target STREQUAL "" OR target STREQUAL own)
        continue()
      endif()
      set(ok FALSE)
      if(NOT own STREQUAL "probe" AND NOT target STREQUAL "probe" AND layer_${target} LESS layer_${own})
        set(ok TRUE)
      endif()
      if(NOT ok)
        list(APPEND problems "${source}: includes ${header} (${target}/ is not below ${own}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${text}")
endif()
message(STATUS "Layer order kept")
