# Per generator: the zip unpacks into one folder of its own; the installer installs the files
# themselves into the folder the user chooses.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
