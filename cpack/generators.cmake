# Read by cpack for each generator.
if(CPACK_GENERATOR STREQUAL "TGZ")
  # Everything below one folder named as the archive, installed as a prefix of
  # its own so that the archive holds an entry for that folder too.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/${CPACK_PACKAGE_FILE_NAME}")
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
