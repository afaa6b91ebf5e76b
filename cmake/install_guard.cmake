# Runs first in `cmake --install`: refuses an install whose record, install_manifest.txt, could
# not be kept, or that would leave the last install from this tree behind where the uninstall
# target no longer finds it. MANIFEST names the record.
get_filename_component(tree "${MANIFEST}" DIRECTORY)
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/")
if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" previous)
  set(in_place "")
  set(elsewhere "")
  foreach(file IN LISTS previous)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      list(APPEND in_place "${file}")
      string(FIND "${file}" "${destination}" at)
      if(NOT at EQUAL 0)
        list(APPEND elsewhere "${file}")
      endif()
    endif()
  endforeach()
  execute_process(COMMAND test -w "${MANIFEST}" RESULT_VARIABLE not_writable)
  if(elsewhere)
    list(JOIN elsewhere " " elsewhere)
    message(FATAL_ERROR "Not installed: the last install from this tree is still in place (${elsewhere}). "
      "Remove it first, as the user who installed it, with the uninstall target "
      "(cmake --build ${tree} --target uninstall; through sudo or as root for /usr/local), "
      "so that it is neither left behind nor shadows this one.")
  elseif(in_place AND not_writable)
    message(FATAL_ERROR "Not installed: ${MANIFEST} cannot be written, so the uninstall target "
      "would not know this install. The install it records was made by another user (root, say): "
      "remove it first as that user with the uninstall target (through sudo or as root).")
  elseif(NOT in_place)
    file(REMOVE "${MANIFEST}")  # a stale record, all of its files gone: whoever wrote it
  endif()
endif()
