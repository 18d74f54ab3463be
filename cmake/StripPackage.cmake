# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the files staged for the package, before it is made: the
# programs stripped as Debian strips them (dh_strip), of their symbols and
# of the .comment and .note sections that nothing reads.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program ${staged})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
