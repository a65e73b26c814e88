# Fails the fuzz build when a parser source that tests/fuzz/CMakeLists.txt lists is compiled
# without libFuzzer's coverage hooks (or not at all): the fuzzer would then run that parser's
# inputs blind. It reads the compile commands the build really runs, so it holds whichever way the
# options reach a source.
#
#   cmake -DCOMPILE_COMMANDS=<compile_commands.json> -DSOURCES=<list file> -DSTAMP=<file>
#         -P check_instrumentation.cmake

cmake_minimum_required(VERSION 3.25)

file(READ ${COMPILE_COMMANDS} commands)
file(STRINGS ${SOURCES} sources)

# The file of every entry, in the order of the entries. A quote inside a JSON text is escaped, so
# this pattern meets only the "file" keys themselves; parsing the whole document once per entry
# would take seconds.
string(REGEX MATCHALL "\"file\": *\"[^\"]*\"" files "${commands}")
set(index 0)
set(entries "")
foreach(entry IN LISTS files)
  string(REGEX REPLACE "^\"file\": *\"(.*)\"$" "\\1" file "${entry}")
  if(file IN_LIST sources)
    list(APPEND entries ${index})
  endif()
  math(EXPR index "${index} + 1")
endforeach()
string(JSON count LENGTH "${commands}")
if(NOT count EQUAL index)
  message(FATAL_ERROR "${COMPILE_COMMANDS}: found ${index} files in ${count} entries")
endif()

set(compiled "")
set(uninstrumented "")
foreach(index IN LISTS entries)
  string(JSON file GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  list(APPEND compiled ${file})
  if(NOT command MATCHES "(^| )-fsanitize=([^ ]*,)?fuzzer-no-link(,[^ ]*)?( |$)")
    string(REGEX REPLACE "^.* -o ([^ ]*) .*$" "\\1" object "${command}")
    list(APPEND uninstrumented "${file} (compiled into ${object})")
  endif()
endforeach()
foreach(source IN LISTS sources)
  if(NOT source IN_LIST compiled)
    list(APPEND uninstrumented "${source} (compiled by no target)")
  endif()
endforeach()

if(uninstrumented)
  list(JOIN uninstrumented "\n  " text)
  message(FATAL_ERROR "These parser sources are built without -fsanitize=fuzzer-no-link, so fuzzing them "
                      "sees none of their code (see tests/fuzz/CMakeLists.txt):\n  ${text}\n")
endif()
list(LENGTH entries checked)
file(WRITE ${STAMP} "${checked} compile commands of parser sources carry the coverage hooks\n")
