# Refuses an include that climbs out of its folder ("../"): a library sees only its own
# headers and those of the libraries it links, and a relative path around that would
# let it reach any folder. Run at configure time and as a test:
#   cmake -DKV_SOURCE_DIR=<source tree> -P cmake/check_includes.cmake
if(NOT KV_SOURCE_DIR)
  set(KV_SOURCE_DIR ${CMAKE_SOURCE_DIR})
endif()
# Every folder of sources: the top-level ones that hold a CMakeLists.txt (build trees
# inside the source tree have none).
file(GLOB kv_folders RELATIVE ${KV_SOURCE_DIR} ${KV_SOURCE_DIR}/*/CMakeLists.txt)
set(kv_checked_sources "")
foreach(listfile ${kv_folders})
  get_filename_component(folder ${listfile} DIRECTORY)
  file(GLOB_RECURSE found RELATIVE ${KV_SOURCE_DIR}
    ${KV_SOURCE_DIR}/${folder}/*.cpp ${KV_SOURCE_DIR}/${folder}/*.h ${KV_SOURCE_DIR}/${folder}/*.c)
  list(APPEND kv_checked_sources ${found})
endforeach()
set(kv_climbing "")
foreach(file ${kv_checked_sources})
  file(STRINGS ${KV_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")
  if(lines)
    list(APPEND kv_climbing "${file}: ${lines}")
  endif()
endforeach()
if(kv_climbing)
  list(JOIN kv_climbing "\n  " listed)
  message(FATAL_ERROR "includes that climb out of their folder (include \"folder/header.h\" of a linked library instead):\n  ${listed}")
endif()
