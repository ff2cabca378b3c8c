# One static library per folder: every .cpp below the folder except those
# under tests/ and bench/. Tests of the folder become one GoogleTest
# executable whose cases carry the folder's CTest label.
function(vorix_library name)
  cmake_parse_arguments(V "" "LABEL" "DEPS;EXCLUDE" ${ARGN})
  if(NOT V_LABEL)
    set(V_LABEL ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(tests|bench)/")
  foreach(pattern ${V_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${V_DEPS} Threads::Threads)

  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tsrcs)
    add_executable(${name}_tests ${tsrcs})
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
    target_link_libraries(${name}_tests PRIVATE ${name} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      VORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VORIX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    # Sanitized code runs several times slower (the thread sanitizer most),
    # so a case that takes half a minute on a busy machine would be cut off
    # for being slow rather than wrong.
    set(timeout 120)
    if(VORIX_TSAN)
      set(timeout 600)
    elseif(VORIX_SANITIZE)
      set(timeout 360)
    endif()
    # Listing the tests starts the sanitized program too: on a busy machine
    # that takes longer than the default five seconds, and a listing cut
    # off runs none of the program's tests.
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${V_LABEL} TIMEOUT ${timeout})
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
