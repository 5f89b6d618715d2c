# Run by cpack once a package is made. Beside the archive, NAME-dbg.tar.gz holds
# the launcher's debug information as NAME/bin/launcher.debug: unpacked over the
# archive, it lies beside the stripped launcher, whose debug link names it.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
set(launcher_dbg_work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/dbg")
file(REMOVE_RECURSE "${launcher_dbg_work}")
set(launcher_dbg_top "${launcher_dbg_work}/${CPACK_PACKAGE_FILE_NAME}")
file(MAKE_DIRECTORY "${launcher_dbg_top}/bin")
file(COPY_FILE "${CPACK_LAUNCHER_DEBUG_FILE}" "${launcher_dbg_top}/bin/launcher.debug")
# The modes a careful archive has, whatever the umask of who runs cpack.
foreach(dir "${launcher_dbg_top}" "${launcher_dbg_top}/bin")
  file(CHMOD "${dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endforeach()
file(CHMOD "${launcher_dbg_top}/bin/launcher.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf
                        "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-dbg.tar.gz"
                        "${CPACK_PACKAGE_FILE_NAME}"
                WORKING_DIRECTORY "${launcher_dbg_work}" COMMAND_ERROR_IS_FATAL ANY)
