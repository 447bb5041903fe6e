# Makes TO a symbolic link to FROM unless it already is one.
# cmake -DFROM=<dir> -DTO=<link> -P resources-link.cmake
if(IS_SYMLINK "${TO}")
  file(READ_SYMLINK "${TO}" current)
  if(current STREQUAL FROM)
    return()
  endif()
endif()
file(REMOVE_RECURSE "${TO}")
file(CREATE_LINK "${FROM}" "${TO}" SYMBOLIC)
