# Removes every file that `cmake --install` wrote, as listed in its install_manifest.txt, and
# then the record itself, so that the next install from the tree, by any user, starts afresh.
# Run by the `uninstall` target: cmake --build build --target uninstall
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (run cmake --install first)")
endif()
file(STRINGS "${MANIFEST}" installed)
# A staged install's files lie under the DESTDIR the install guard kept beside the record.
get_filename_component(tree "${MANIFEST}" DIRECTORY)
set(destdir "")
if(EXISTS "${tree}/install_destdir.txt")
  file(READ "${tree}/install_destdir.txt" destdir)
endif()
list(TRANSFORM installed PREPEND "${destdir}")
set(kept "")
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")  # said once it is done: a file it cannot remove is named below alone
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND kept "${file}")
    else()
      message(STATUS "Removed ${file}")
    endif()
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()
if(kept)
  list(JOIN kept " " kept)
  message(FATAL_ERROR "Not uninstalled: ${kept} could not be removed. Run the uninstall target "
    "as the user who installed it (through sudo or as root for /usr/local).")
endif()
file(REMOVE "${MANIFEST}" "${tree}/install_destdir.txt")
