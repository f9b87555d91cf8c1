# Layers enforced by the build. Sources include headers by their folder
# ("platform/log.h", "calib/calibration.h"), but no target sees the source tree as a
# whole: each library publishes only its own folder, through a staging folder in the
# build tree that holds one link to it. A target can therefore include a header only
# from its own folder or from a library it links, so an upward include (a lower layer
# reaching for app/ or ui/) fails to compile.
function(kv_module_headers target folder)
  set(stage ${CMAKE_BINARY_DIR}/module-include/${folder})
  if(NOT EXISTS ${stage}/${folder})
    file(MAKE_DIRECTORY ${stage})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()
