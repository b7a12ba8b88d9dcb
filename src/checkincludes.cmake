# SPDX-License-Identifier: MIT
# Fails when a file of the layers or the tools includes from a folder of src/ that its own
# folder's target does not link: the layers' headers share one include root, so the compiler
# would let it pass. Run by the build as `cmake -DLAYER_GRAPH_FILE=... -P checkincludes.cmake`;
# the graph file sets LAYER_GRAPH (entries "folder:target:name,name,...", a folder of the
# project and the folders of src/ it may include from) and LAYER_PROJECT_DIR.
cmake_minimum_required(VERSION 3.21)
include(${LAYER_GRAPH_FILE})

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${LAYER_PROJECT_DIR}/src ${LAYER_PROJECT_DIR}/src/*)
set(src_folders "")
foreach(entry ${entries})
  if(IS_DIRECTORY ${LAYER_PROJECT_DIR}/src/${entry})
    list(APPEND src_folders ${entry})
  endif()
endforeach()

set(problems 0)
foreach(layer ${LAYER_GRAPH})
  string(REPLACE ":" ";" parts "${layer}")
  list(GET parts 0 folder)
  list(GET parts 1 target)
  list(GET parts 2 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  get_filename_component(name ${folder} NAME)
  set(others ${allowed})
  list(REMOVE_ITEM others ${name})
  string(REPLACE ";" ", " takes "${others}")
  if(takes)
    set(takes "only ${takes}")
  else()
    set(takes "no other folder of src/")
  endif()
  file(GLOB files ${LAYER_PROJECT_DIR}/${folder}/*.h ${LAYER_PROJECT_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH shown ${LAYER_PROJECT_DIR} ${file})
    foreach(line ${lines})
      if(NOT line MATCHES "include[ \t]*[<\"](\\.\\./)?([A-Za-z0-9_]+)/([^>\"]*)")
        continue()
      endif()
      set(included ${CMAKE_MATCH_2})
      if(NOT included IN_LIST src_folders OR included IN_LIST allowed)
        continue()
      endif()
      message(SEND_ERROR
        "${shown}: `${CMAKE_MATCH_2}/${CMAKE_MATCH_3}` runs the wrong way: ${folder}/ builds ${target}, "
        "which links ${takes}. Link the layer in ${folder}/CMakeLists.txt if it "
        "belongs below ${folder}, or move the code that needs it.")
      math(EXPR problems "${problems} + 1")
    endforeach()
  endforeach()
endforeach()
if(problems GREATER 0)
  message(FATAL_ERROR "${problems} include(s) across the layers not declared by the libraries")
endif()
