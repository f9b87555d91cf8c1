# Layers enforced by the build. Every library has a folder of its own, and sources
# include headers by that folder ("platform/log/log.h", "calib/calibration.h"). No
# target sees the source tree as a whole: each library publishes only its own folder,
# through a staging folder in the build tree that holds one link to it. A target can
# therefore include a header only from its own folder or from a library it links, so
# an upward include (a lower layer reaching for app/ or ui/) fails to compile.
# cmake/check_layers.cmake checks the headers no source of the includer compiles.
function(kv_module_headers target folder)
  set(stage ${CMAKE_BINARY_DIR}/module-include/${folder})
  if(NOT EXISTS ${stage}/${folder})
    get_filename_component(parent ${stage}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${stage})
  else()
    target_include_directories(${target} PUBLIC ${stage})
  endif()
  kv_module_folder(${target} ${folder})
endfunction()

# Records that a target's sources and headers are those of one folder, for the layer
# check, without publishing the folder (an executable's own folder).
function(kv_module_folder target folder)
  set_property(GLOBAL APPEND PROPERTY KV_MODULES ${target})
  set_property(GLOBAL PROPERTY KV_MODULE_FOLDER_${target} ${folder})
endfunction()
