# Run by CTest before it runs the tests (see vorix_test_suites in Vorix.cmake):
# lists the cases of one GoogleTest program and registers one test per suite,
# `<program> --gtest_filter=<suite>.*`. A suite runs in one process: starting a
# program that links the media libraries (about 140 shared libraries) costs
# more CPU than most of its cases do.
#
# Expects EXE, CTEST_FILE, WORKING_DIR, LABEL, TIMEOUT (seconds a case may
# take: a suite gets that for each of its cases, the time they had when each
# ran alone), SUITE_LIMITS (`Suite=seconds,...`, a suite's whole time where
# that is more) and DISCOVERY_TIMEOUT.
#
# Each suite gets a temporary folder of its own beside CTEST_FILE, named to
# GoogleTest by TEST_TMPDIR: cases write fixed names under TempDir(), and a
# second build's suite running at the same time (a sanitizer build beside the
# plain one, two clones) would otherwise write the same files in /tmp.

execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}${listing_errors}")
endif()

# Brackets and semicolons of parameter values would upset list handling; only
# the suite lines (no leading blanks) and the number of case lines matter.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ #]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

string(REPLACE "," ";" limits "${SUITE_LIMITS}")
foreach(limit IN LISTS limits)
  if(limit MATCHES "^([^=]+)=([0-9]+)$")
    set(limit_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()

get_filename_component(tmp_root "${CTEST_FILE}" DIRECTORY)
set(script "")
foreach(suite IN LISTS suites)
  math(EXPR timeout "${TIMEOUT} * ${cases_${suite}}")
  if(DEFINED limit_${suite} AND limit_${suite} GREATER timeout)
    set(timeout ${limit_${suite}})
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" tmp_name "${suite}")
  set(tmp "${tmp_root}/test-tmp/${tmp_name}")
  file(MAKE_DIRECTORY "${tmp}")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " LABELS [==[${LABEL}]==] TIMEOUT ${timeout} SKIP_RETURN_CODE 77"
    " ENVIRONMENT [==[TEST_TMPDIR=${tmp}]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
