# The main of every test program: a run whose every case skipped answers 77.
# With it comes the support no library owns (tests/support/: a temporary
# folder, the outside tools, loopback servers), open to every test.
add_library(vorix_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/main/TestMain.cpp)
target_link_libraries(vorix_test_main PUBLIC GTest::gtest)

# What the layer check counts as a header: a file of the tree with another
# ending (a .cpp, a .inc) included by library code would compile that
# file's code into the includer's library, whatever library it belongs to.
set(VORIX_HEADER_REGEX "\\.(h|hpp)$")

# The libraries <name> builds on, directly or through others.
function(vorix_library_reach name out)
  set(reach)
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo lib)
    get_property(deps GLOBAL PROPERTY VORIX_DEPS_${lib})
    foreach(d ${deps})
      if(NOT d IN_LIST reach)
        list(APPEND reach ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# The files of the tree <file> includes, each as "<path from the top>|<the
# include as written>", whatever form the line takes: spaces before and
# after the `#`, comments before or after it (the compiler sees a comment,
# and the end of one begun on a line above, as a space), a quoted path
# looked up first beside the including file (so `../` climbs from there)
# and then from the top, a path in angle brackets from the top, as the
# compiler, given the top as include folder, finds them. Includes that name
# no file of the tree (<vector>, <png.h>, a generated file) are left out.
function(vorix_project_includes file out)
  set(pattern "^[ \t]*#[ \t]*include[ \t]*(<[^>]+>|\"[^\"]+\")")
  file(STRINGS ${file} lines REGEX "#.*include")
  get_filename_component(here ${file} DIRECTORY)
  set(found)
  foreach(line ${lines})
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " line "${line}")
    if(NOT line MATCHES "${pattern}")
      string(REGEX REPLACE "^([^*]|\\*+[^*/])*\\*+/" " " line "${line}")
      if(NOT line MATCHES "${pattern}")
        continue()
      endif()
    endif()
    set(written "${CMAKE_MATCH_1}")
    string(LENGTH "${written}" n)
    math(EXPR n "${n} - 2")
    string(SUBSTRING "${written}" 1 ${n} inc)
    set(path)
    if(written MATCHES "^\"" AND EXISTS ${here}/${inc} AND NOT IS_DIRECTORY ${here}/${inc})
      set(path ${here}/${inc})
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${inc} AND NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${inc})
      set(path ${PROJECT_SOURCE_DIR}/${inc})
    endif()
    if(path)
      get_filename_component(path ${path} ABSOLUTE)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      if(NOT rel MATCHES "^\\.\\./")
        list(APPEND found "${rel}|${written}")
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# How a breach names an include: the header from the top, and the line's
# own form when it was written otherwise.
function(vorix_include_name entry rel_out name_out)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 rel)
  list(GET parts 1 written)
  set(name ${rel})
  if(NOT written STREQUAL "\"${rel}\"")
    set(name "${rel} (written ${written})")
  endif()
  set(${rel_out} ${rel} PARENT_SCOPE)
  set(${name_out} ${name} PARENT_SCOPE)
endfunction()

# A test includes its own library's headers, tests/ and bench/ and the
# headers of the libraries its DEPS or TEST_LINKS reach, the support no
# library owns (tests/support/), and another library's test support only
# through a TEST_DEPS entry naming that library, which must be one this
# library builds on, and only the headers that library lists as
# TEST_SUPPORT; never another library's bench/ headers, which no program of
# the tests builds. Breaches are added to <breaches_var>.
function(vorix_check_test_includes name dir test_deps test_links files breaches_var)
  file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR} ${dir})
  vorix_library_reach(${name} reach)
  set(allowed)
  set(todo ${test_deps})
  while(todo)
    list(POP_FRONT todo d)
    if(NOT d IN_LIST reach)
      message(FATAL_ERROR "${name}: TEST_DEPS names ${d}, which ${name} does not build on")
    endif()
    get_property(headers GLOBAL PROPERTY VORIX_TEST_SUPPORT_${d})
    if(NOT headers)
      message(FATAL_ERROR "${name}: TEST_DEPS names ${d}, which lists no TEST_SUPPORT")
    endif()
    list(APPEND allowed ${headers})
    get_property(more GLOBAL PROPERTY VORIX_TEST_DEPS_${d})
    list(APPEND todo ${more})
  endwhile()
  get_property(libraries GLOBAL PROPERTY VORIX_LAYER_LIBRARIES)
  foreach(l ${test_links})
    if(NOT l IN_LIST libraries)
      message(FATAL_ERROR "${name}: TEST_LINKS names ${l}, which is no library of ours")
    endif()
    vorix_library_reach(${l} more)
    list(APPEND reach ${l} ${more})
  endforeach()
  list(APPEND reach ${name})
  set(breaches ${${breaches_var}})
  foreach(f ${files})
    file(RELATIVE_PATH frel ${PROJECT_SOURCE_DIR} ${f})
    vorix_project_includes(${f} includes)
    foreach(entry ${includes})
      vorix_include_name("${entry}" inc shown)
      if(NOT inc MATCHES "${VORIX_HEADER_REGEX}")
        string(APPEND breaches "\n  ${frel} (tests of ${name}) includes ${shown}, which is no header: a test includes headers (.h, .hpp) only")
        continue()
      endif()
      if(inc MATCHES "(^|/)bench/")
        if(NOT inc MATCHES "^${own}/bench/")
          string(APPEND breaches "\n  ${frel} (tests of ${name}) includes ${shown}, a benchmark header of another library: a test includes only its own library's bench/ headers")
        endif()
        continue()
      endif()
      if(inc MATCHES "/tests/" OR inc MATCHES "^tests/")
        if(inc MATCHES "^${own}/tests/" OR inc MATCHES "^tests/support/" OR inc IN_LIST allowed)
          continue()
        endif()
        string(APPEND breaches "\n  ${frel} includes ${shown}: list it as TEST_SUPPORT of its library and name that library in ${name}'s TEST_DEPS")
        continue()
      endif()
      get_property(owner GLOBAL PROPERTY VORIX_HEADER_OWNER_${inc})
      if(NOT owner OR owner IN_LIST reach)
        continue()
      endif()
      string(APPEND breaches "\n  ${frel} (tests of ${name}) includes ${shown}, a header of ${owner}, which ${name}'s DEPS do not reach")
    endforeach()
  endforeach()
  set(${breaches_var} "${breaches}" PARENT_SCOPE)
endfunction()

# Makes <name>'s files known to the layer check: its sources and headers
# are checked, and its headers are its own, which only a library that
# builds on <name> may include.
function(vorix_layer_files name files)
  set_property(GLOBAL PROPERTY VORIX_LAYER_FILES_${name} ${files})
  set_property(GLOBAL APPEND PROPERTY VORIX_LAYER_LIBRARIES ${name})
  foreach(f ${files})
    if(f MATCHES "${VORIX_HEADER_REGEX}")
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      get_property(owner GLOBAL PROPERTY VORIX_HEADER_OWNER_${rel})
      if(owner)
        message(FATAL_ERROR "${rel} is a header of both ${owner} and ${name}")
      endif()
      set_property(GLOBAL PROPERTY VORIX_HEADER_OWNER_${rel} ${name})
    endif()
  endforeach()
endfunction()

# A library of ours built by plain add_library (a folder's files shared out
# between several libraries, a module opened at run time): DEPS name the
# libraries of ours it builds on, linked as vorix_library links them, and
# HEADERS (in the current folder) its own headers. Its sources are the
# target's.
function(vorix_declare_library name)
  cmake_parse_arguments(V "" "" "DEPS;HEADERS" ${ARGN})
  set_property(GLOBAL PROPERTY VORIX_DEPS_${name} ${V_DEPS})
  if(V_DEPS)
    target_link_libraries(${name} PUBLIC ${V_DEPS})
  endif()
  get_target_property(srcs ${name} SOURCES)
  set(files)
  foreach(f ${srcs} ${V_HEADERS})
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${f})
  endforeach()
  vorix_layer_files(${name} "${files}")
endfunction()

# A program of ours other than the main one (the metafile helper) whose
# own sources are judged as library code linked on the libraries of ours
# the target links, and on what those reach. Its sources are the target's.
function(vorix_declare_program target)
  get_target_property(srcs ${target} SOURCES)
  set(files)
  foreach(f ${srcs})
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${f})
  endforeach()
  set_property(GLOBAL PROPERTY VORIX_PROGRAM_FILES_${target} ${files})
  set_property(GLOBAL APPEND PROPERTY VORIX_LAYER_PROGRAMS ${target})
endfunction()

# <file> may include <header> (both from the top of the tree) although its
# library does not build on the header's: the header brings no code of that
# library, only declarations or inline functions. Declared in the top
# CMakeLists.txt, all in one place.
function(vorix_header_only_include file header)
  set_property(GLOBAL APPEND PROPERTY VORIX_HEADER_ONLY_INCLUDES "${file} -> ${header}")
endfunction()

# A library's sources and headers include only its own headers and those
# of the libraries its DEPS reach, directly or through others: every library
# has the whole tree on its include path, so nothing else refuses a lower
# library reaching up. Headers under a tests/ or bench/ folder (a library's
# tests and benchmarks, tests/support/) belong to no library: one included
# by library code would bring test code into the program and, through the
# includes of that test code, the headers of any library at all, so library
# code includes none. Nor does it include a header of app/program/ (the
# program's start) or tools/, which belong to no library either, or a file
# of the tree that is no header (VORIX_HEADER_REGEX), whose code would be
# compiled into the includer. The sources of a program declared by
# vorix_declare_program are held to the same rules, reaching what the
# program links.
# Run once all libraries are known; every breach is named at once.
function(vorix_check_all_library_includes)
  get_property(libraries GLOBAL PROPERTY VORIX_LAYER_LIBRARIES)
  get_property(programs GLOBAL PROPERTY VORIX_LAYER_PROGRAMS)
  get_property(declared GLOBAL PROPERTY VORIX_HEADER_ONLY_INCLUDES)
  set(used)
  set(breaches)
  foreach(name ${libraries} ${programs})
    if(name IN_LIST libraries)
      set(kind library)
      set(reacher "${name}'s DEPS")
      vorix_library_reach(${name} reach)
      list(APPEND reach ${name})
      get_property(files GLOBAL PROPERTY VORIX_LAYER_FILES_${name})
    else()
      set(kind program)
      set(reacher "the libraries ${name} links")
      set(reach)
      get_target_property(links ${name} LINK_LIBRARIES)
      foreach(l ${links})
        if(l IN_LIST libraries)
          vorix_library_reach(${l} more)
          list(APPEND reach ${l} ${more})
        endif()
      endforeach()
      get_property(files GLOBAL PROPERTY VORIX_PROGRAM_FILES_${name})
    endif()
    foreach(f ${files})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      vorix_project_includes(${f} includes)
      foreach(entry ${includes})
        vorix_include_name("${entry}" inc shown)
        if(inc MATCHES "(^|/)(tests|bench)/")
          string(APPEND breaches "\n  ${rel} (${kind} ${name}) includes ${shown}, a test or benchmark header, which no library's code includes")
          continue()
        endif()
        if(NOT inc MATCHES "${VORIX_HEADER_REGEX}")
          string(APPEND breaches "\n  ${rel} (${kind} ${name}) includes ${shown}, which is no header: library code includes headers (.h, .hpp) only")
          continue()
        endif()
        if(inc MATCHES "^(app/program|tools)/")
          string(APPEND breaches "\n  ${rel} (${kind} ${name}) includes ${shown}, a header of app/program/ or tools/, which no library's code includes")
          continue()
        endif()
        get_property(owner GLOBAL PROPERTY VORIX_HEADER_OWNER_${inc})
        if(NOT owner OR owner IN_LIST reach)
          continue()
        endif()
        if("${rel} -> ${inc}" IN_LIST declared)
          list(APPEND used "${rel} -> ${inc}")
          continue()
        endif()
        string(APPEND breaches "\n  ${rel} (${kind} ${name}) includes ${shown}, a header of ${owner}, which ${reacher} do not reach")
      endforeach()
    endforeach()
  endforeach()
  set(stale)
  foreach(d ${declared})
    if(NOT d IN_LIST used)
      string(APPEND stale "\n  ${d}")
    endif()
  endforeach()
  get_property(test_breaches GLOBAL PROPERTY VORIX_TEST_INCLUDE_BREACHES)
  set(told)
  if(breaches)
    string(APPEND told "A library's or a declared program's file includes a header of a library its DEPS (or the program's links) do not reach, a test or benchmark header, "
      "a header of app/program/ or tools/, or a file that is no header:${breaches}\n"
      "A higher library is reached only through a hook or interface it installs; code both need moves "
      "down to the lowest library they share. A truly lower library is named in DEPS. What library code "
      "and tests share lives in the library, outside tests/ and bench/; what library code and a program or "
      "tool share lives in a library; a source is compiled by its own library, never included.\n")
  endif()
  if(test_breaches)
    string(APPEND told "A test includes a header its library's DEPS, TEST_LINKS and TEST_DEPS do not reach, "
      "another library's benchmark header or a file that is no header:${test_breaches}\n"
      "A test reaches what its library builds on and the libraries of ours its TEST_LINKS name, "
      "another library's test support through TEST_DEPS, and its own library's bench/ headers only; "
      "a source is compiled by its own library or test program, never included.")
  endif()
  if(told)
    message(FATAL_ERROR "${told}")
  endif()
  if(stale)
    message(FATAL_ERROR "Declared header-only includes that no longer cross a layer (remove them from "
      "the top CMakeLists.txt):${stale}")
  endif()
endfunction()

# Makes the build refuse names that two files of one unity set each keep to
# themselves (tools/unity-names.py): a batch holding both files would not
# compile, and which files share a batch changes as files come and go, so
# an added file could break an untouched one. A set is a library's files,
# or its tests', that a unity build may batch together, whatever the batch
# sizes of this build. The check reads the sources again only when one of
# them or a header they include changes, in about a second; a new or removed
# file reconfigures the build, which writes the sets anew.
function(vorix_check_unity_names)
  find_program(VORIX_UNITY_PYTHON3 python3 HINTS /usr/bin)
  if(NOT VORIX_UNITY_PYTHON3)
    message(WARNING "python3 not found: names shared across unity batches are not checked")
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VORIX_UNITY_TARGETS)
  set(stamps)
  foreach(t ${targets})
    get_target_property(sources ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    set(set "set ${t}\n")
    set(files)
    foreach(f ${sources})
      if(NOT f MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(f ${f} ABSOLUTE BASE_DIR ${dir})
      get_source_file_property(alone ${f} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT alone)
        string(APPEND set "${f}\n")
        list(APPEND files ${f})
      endif()
    endforeach()
    # One check per set: an edit reads that set's files again, not all.
    set(list ${CMAKE_BINARY_DIR}/unity-sets/${t}.txt)
    set(stamp ${CMAKE_BINARY_DIR}/unity-sets/${t}.stamp)
    file(CONFIGURE OUTPUT ${list} CONTENT "${set}" @ONLY)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${VORIX_UNITY_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/unity-names.py ${list} ${stamp} ${stamp}.d
      DEPENDS ${PROJECT_SOURCE_DIR}/tools/unity-names.py ${list} ${files}
      DEPFILE ${stamp}.d
      COMMENT "Checking the names the files of ${t} keep to themselves"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(unity_names ALL DEPENDS ${stamps})
endfunction()

# Registers one CTest test per GoogleTest suite of <target>, named after the
# suite, with <timeout> seconds for each of its cases, when CTest starts (the
# program is listed once built, as gtest_discover_tests's PRE_TEST mode
# does). One process per suite instead of per case: a program linking the
# media libraries spends about a fifth of a CPU second in the dynamic loader
# before its first case runs. Cases of a suite share the process, so a
# fixture puts back what its case changed in the process's state.
#
# Optional after <timeout>: a list of <suite>=<seconds>, the whole time a
# suite whose cases are few but long may take, when that is more.
function(vorix_test_suites target label timeout)
  string(REPLACE ";" "," suite_limits "${ARGN}")
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
if(NOT EXISTS \"\${exe}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS [==[${ctest_file}]==] OR \"\${exe}\" IS_NEWER_THAN [==[${ctest_file}]==]
   OR [==[${VORIX_TEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${ctest_file}]==]
   OR \"\${CMAKE_CURRENT_LIST_FILE}\" IS_NEWER_THAN [==[${ctest_file}]==])
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
    -D \"EXE=\${exe}\" -D [==[CTEST_FILE=${ctest_file}]==]
    -D [==[WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}]==] -D [==[LABEL=${label}]==]
    -D TIMEOUT=${timeout}
    -D [==[SUITE_LIMITS=${suite_limits}]==]
    -D DISCOVERY_TIMEOUT=120
    -P [==[${VORIX_TEST_SUITES_SCRIPT}]==]
    RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    file(REMOVE [==[${ctest_file}]==])
    add_test(${target}_NOT_LISTED ${target}_NOT_LISTED)
    return()
  endif()
endif()
include([==[${ctest_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
set(VORIX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VorixTestSuites.cmake)

# Checks every library's tests once all libraries are known. Their breaches
# are named by vorix_check_all_library_includes, called after it, with those
# of library code, so that one configure names every breach.
function(vorix_check_all_test_includes)
  get_property(libraries GLOBAL PROPERTY VORIX_LIBRARIES)
  foreach(name ${libraries})
    get_property(dir GLOBAL PROPERTY VORIX_DIR_${name})
    get_property(test_deps GLOBAL PROPERTY VORIX_TEST_DEPS_${name})
    get_property(test_links GLOBAL PROPERTY VORIX_TEST_LINKS_${name})
    get_property(files GLOBAL PROPERTY VORIX_TEST_FILES_${name})
    vorix_check_test_includes(${name} ${dir} "${test_deps}" "${test_links}" "${files}" breaches)
  endforeach()
  set_property(GLOBAL PROPERTY VORIX_TEST_INCLUDE_BREACHES "${breaches}")
endfunction()

# One static library per folder: every .cpp below the folder except those
# under tests/ and bench/; these and the folder's headers include only what
# DEPS reach (vorix_check_all_library_includes). Tests of the folder become one GoogleTest
# executable whose cases carry the folder's CTest label. TEST_SUPPORT lists
# the headers of the folder's tests/ that the tests of libraries above may
# use, with the .cpp files behind them; those tests name the library in
# their TEST_DEPS. TEST_LINKS names libraries of ours that only the tests
# link (the metafile helper's parts that imaging_core's tests check
# directly): the tests reach their headers as those of DEPS. SUITE_TIMEOUTS
# gives suites of few long cases (recordings checked by ffmpeg) the seconds
# they may take in all, as pairs of suite and seconds, where the time each
# case gets would cut them off on a slow, busy machine.
function(vorix_library name)
  cmake_parse_arguments(V "" "LABEL" "DEPS;EXCLUDE;TEST_SUPPORT;TEST_DEPS;TEST_LINKS;SUITE_TIMEOUTS" ${ARGN})
  set_property(GLOBAL PROPERTY VORIX_DEPS_${name} ${V_DEPS})
  set_property(GLOBAL PROPERTY VORIX_TEST_DEPS_${name} ${V_TEST_DEPS})
  set_property(GLOBAL PROPERTY VORIX_TEST_LINKS_${name} ${V_TEST_LINKS})
  file(RELATIVE_PATH own_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(support)
  set(V_TEST_SUPPORT_FILES)
  set(V_TEST_SUPPORT_SOURCES)
  foreach(h ${V_TEST_SUPPORT})
    if(h MATCHES "\\.cpp$")
      # Compiled once into the support library; the library's own tests
      # compile it with the rest of tests/.
      list(APPEND V_TEST_SUPPORT_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${h})
      continue()
    endif()
    list(APPEND support ${own_dir}/tests/${h})
    list(APPEND V_TEST_SUPPORT_FILES ${CMAKE_CURRENT_SOURCE_DIR}/tests/${h})
  endforeach()
  set_property(GLOBAL PROPERTY VORIX_TEST_SUPPORT_${name} ${support})
  if(support)
    if(V_TEST_SUPPORT_SOURCES)
      add_library(${name}_test_support STATIC ${V_TEST_SUPPORT_SOURCES})
      set(support_scope PUBLIC)
    else()
      add_library(${name}_test_support INTERFACE)
      set(support_scope INTERFACE)
    endif()
    target_sources(${name}_test_support ${support_scope}
      FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${V_TEST_SUPPORT_FILES})
    target_link_libraries(${name}_test_support ${support_scope} ${name} vorix_test_main GTest::gmock)
    foreach(d ${V_TEST_DEPS})
      target_link_libraries(${name}_test_support ${support_scope} ${d}_test_support)
    endforeach()
  endif()
  if(NOT V_LABEL)
    set(V_LABEL ${name})
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  list(FILTER files EXCLUDE REGEX "/(tests|bench)/")
  foreach(pattern ${V_EXCLUDE})
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  vorix_layer_files(${name} "${files}")
  set(srcs ${files})
  list(FILTER srcs INCLUDE REGEX "\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set_property(GLOBAL APPEND PROPERTY VORIX_UNITY_TARGETS ${name})
    set(scope PUBLIC)
    # A library file's compile is mostly the parse of the same headers
    # (the standard library, the class library); a batch of files compiled
    # as one translation unit parses them once. Names a file keeps to itself
    # (its unnamed namespace, its statics) must therefore be unique within
    # the library. A file with options of its own is compiled alone.
    if(VORIX_UNITY_LIBS)
      set_target_properties(${name} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORIX_UNITY_LIB_BATCH})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # As for the test batches below: a class with a member of a type
        # from the file's unnamed namespace is no shared-header hazard here.
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${V_DEPS} Threads::Threads)

  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB thdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.hpp)
  set_property(GLOBAL PROPERTY VORIX_TEST_FILES_${name} ${tsrcs} ${thdrs})
  set_property(GLOBAL PROPERTY VORIX_DIR_${name} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VORIX_LIBRARIES ${name})
  if(tsrcs)
    add_executable(${name}_tests ${tsrcs})
    set_property(GLOBAL APPEND PROPERTY VORIX_UNITY_TARGETS ${name}_tests)
    # A test file is glue around the library it tests, which keeps its own
    # optimisation: compiled lightly it builds in half the time, and the
    # library's work, not the glue, is what a test's running time is made of.
    target_compile_options(${name}_tests PRIVATE -Og)
    # Most of a test file's compile time is spent on the same headers (gtest,
    # gmock, the class library); compiling a few files as one translation unit
    # parses them once per batch instead of once per file.
    if(VORIX_UNITY_TESTS)
      set_target_properties(${name}_tests PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORIX_UNITY_BATCH})
      # GCC takes a fixture in an unnamed namespace, seen through the batch's
      # #include, for one in a header shared by several translation units;
      # each test file is still compiled exactly once, so nothing can clash.
      target_compile_options(${name}_tests PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${name}_tests PRIVATE ${name} ${V_TEST_LINKS} vorix_test_main GTest::gmock)
    foreach(d ${V_TEST_DEPS})
      target_link_libraries(${name}_tests PRIVATE ${d}_test_support)
    endforeach()
    target_compile_definitions(${name}_tests PRIVATE
      VORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VORIX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    # Sanitized code runs several times slower (the thread sanitizer most),
    # so a case that takes half a minute on a busy machine would be cut off
    # for being slow rather than wrong.
    set(timeout 120)
    set(slower 1)
    if(VORIX_TSAN)
      set(timeout 600)
      set(slower 5)
    elseif(VORIX_SANITIZE)
      set(timeout 360)
      set(slower 3)
    endif()
    set(limits)
    while(V_SUITE_TIMEOUTS)
      list(POP_FRONT V_SUITE_TIMEOUTS suite seconds)
      math(EXPR seconds "${seconds} * ${slower}")
      list(APPEND limits "${suite}=${seconds}")
    endwhile()
    vorix_test_suites(${name}_tests ${V_LABEL} ${timeout} ${limits})
  endif()

  file(GLOB bsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bsrcs AND VORIX_BENCH)
    find_package(benchmark REQUIRED)
    foreach(b ${bsrcs})
      get_filename_component(bname ${b} NAME_WE)
      add_executable(${name}_bench_${bname} ${b})
      target_link_libraries(${name}_bench_${bname} PRIVATE ${name} benchmark::benchmark)
    endforeach()
  endif()
endfunction()

# Compiles every file of <dir> into <library> as the rtl::ResourceTable named
# <symbol> (declare it `extern const rtl::ResourceTable <symbol>;` in the
# library's own header, inside the library's namespace <ns>). Names are the
# files' base names, types their extensions in upper case.
function(vorix_embed_resources library ns symbol dir)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    message(STATUS "${library} has no sources yet; its resources are not embedded")
    return()
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*)
  list(SORT files)
  # A redrawn picture must reach the table too, not only an added one.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}_resources.cpp)
  set(body "// Generated from ${dir}; do not edit.\n#include \"platform/rtl/Resources.h\"\nnamespace ${ns} {\nnamespace {\n")
  set(entries "")
  set(i 0)
  foreach(f ${files})
    get_filename_component(base ${f} NAME_WE)
    get_filename_component(ext ${f} LAST_EXT)
    string(SUBSTRING "${ext}" 1 -1 ext)
    string(TOUPPER "${ext}" ext)
    file(READ ${f} hex HEX)
    file(SIZE ${f} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "const unsigned char d${i}[] = {${bytes}0};\n")
    string(APPEND entries "  {\"${base}\", \"${ext}\", d${i}, ${size}},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  if(i EQUAL 0)
    string(APPEND body "const rtl::ResourceEntry entries[1] = {{\"\", \"\", nullptr, 0}};\n}\nextern const rtl::ResourceTable ${symbol};\nconst rtl::ResourceTable ${symbol} = {entries, 0};\n}\n")
  else()
    string(APPEND body "const rtl::ResourceEntry entries[] = {\n${entries}};\n}\nextern const rtl::ResourceTable ${symbol};\nconst rtl::ResourceTable ${symbol} = {entries, ${i}};\n}\n")
  endif()
  # Rewrite only on change so an unchanged folder does not rebuild the library.
  if(EXISTS ${out})
    file(READ ${out} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL body)
    file(WRITE ${out} "${body}")
  endif()
  target_sources(${library} PRIVATE ${out})
endfunction()
