# Run by cpack once the tree to pack is installed: its folders were made under
# the umask of whoever runs cpack (0700 under umask 077), so each is set to
# 0755 here, the top folder included; files keep the modes install gave them.
file(GLOB_RECURSE launcher_packed_dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${launcher_packed_dirs})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
