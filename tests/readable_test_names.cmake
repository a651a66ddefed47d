# Every test's name says what it tests, in CTest's list and in GoogleTest's: a parameterized case
# is named by a name generator, not numbered, and its parameter prints as words (a PrintTo beside
# its type), not as the raw bytes GoogleTest falls back on.
#
#   cmake -D PROGRAMS="test-program;..." -P readable_test_names.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${program} --gtest_list_tests OUTPUT_VARIABLE list RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${status})")
  endif()
  string(REGEX MATCHALL "[^\n]*[0-9]+-byte object[^\n]*" raw "${list}")
  string(REGEX MATCHALL "[^\n]*/[0-9]+  # GetParam[^\n]*" numbered "${list}")
  if(raw OR numbered)
    string(REPLACE ";" "\n" shown "${raw};${numbered}")
    message(FATAL_ERROR "${program}: parameterized cases need a name generator and a PrintTo for "
                        "their parameter:\n${shown}")
  endif()
endforeach()
