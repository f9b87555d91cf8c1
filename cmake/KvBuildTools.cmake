# Programs that run during the build itself (the skin generator) are built without
# the sanitizers of a checking build (-DKV_SANITIZE=...). The scripts that run the
# tests set the sanitizers' options (suppressions, ThreadSanitizer's address layout)
# only after the build; a report from a tool at build time would end the build before
# any test ran. Such a tool links no library of ours, which is built with them.
function(kv_build_time_tool target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
  # Read by the top-level list, which links every other program of a checking build
  # with the sanitizer-built object that keeps libraries loaded.
  set_target_properties(${target} PROPERTIES KV_BUILD_TIME_TOOL ON)
endfunction()
