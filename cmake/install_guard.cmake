# Runs first in `cmake --install`: refuses an install whose record, install_manifest.txt, could
# not be kept, or that would leave the last install from this tree behind where the uninstall
# target no longer finds it. MANIFEST names the record.
get_filename_component(tree "${MANIFEST}" DIRECTORY)
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/")
# The record lists the files as under the prefix, without DESTDIR: the DESTDIR of a staged
# install is kept beside it, so that the guard and the uninstall find them where they are.
set(staged "${tree}/install_destdir.txt")
if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" previous)
  set(previous_destdir "")
  if(EXISTS "${staged}")
    file(READ "${staged}" previous_destdir)
  endif()
  list(TRANSFORM previous PREPEND "${previous_destdir}")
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
# CMake writes the record last, once every file is in place: where it cannot, nothing may be.
execute_process(COMMAND test -w "${tree}" RESULT_VARIABLE tree_not_writable)
if(NOT EXISTS "${MANIFEST}" AND tree_not_writable)
  message(FATAL_ERROR "Not installed: ${MANIFEST} cannot be written, so the uninstall target "
    "would not know this install. The tree ${tree} was built by another user (root, say): "
    "install as that user, or build a tree of your own.")
endif()
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  file(WRITE "${staged}" "$ENV{DESTDIR}")
else()
  file(REMOVE "${staged}")
endif()
