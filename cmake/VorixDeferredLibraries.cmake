# Shared libraries the program loads behind its splash instead of at start.
#
# FFmpeg's libraries bring some 130 others with them, libcurl 30; mapping
# and relocating them all before `main` takes a large part of a second on a
# busy machine, before the splash can show. A library made deferrable here
# is left out of the program's link: every function it exports gets a small
# stub in the program that, on its first call, loads the deferred libraries
# (and what they need) with dlopen, looks the function up and jumps to it;
# later calls jump straight through. The stubs only forward the call,
# whatever its arguments (variadic ones too), so the code calling the
# library stays as it is, and the tests keep linking the libraries.
#
# vorix_link_deferrable(<library> <scope> <imported target> <files>...)
# links <library> with the imported target, except in a program that defers
# libraries, and names the .so files (in load order: a library before those
# it needs) that such a program loads in its place. Only libraries with a C
# interface of functions qualify: a data symbol the program used would stay
# undefined, and its link says so.
#
# vorix_defer_libraries(<program>) gives <program> the stubs of every file
# named so far, and sets its VORIX_DEFERS_LIBRARIES property (which the
# links above test) and VORIX_DEFERRED_PACKAGES (the Debian packages
# holding those files, for the program's package to depend on). Stubs exist for x86-64 only; VORIX_DEFER_LIBRARIES
# tells whether they are used.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM AND CMAKE_OBJDUMP)
  set(vorix_can_defer ON)
else()
  set(vorix_can_defer OFF)
endif()
option(VORIX_DEFER_LIBRARIES "Load FFmpeg and libcurl behind the splash instead of at the program's start" ${vorix_can_defer})
if(VORIX_DEFER_LIBRARIES AND NOT vorix_can_defer)
  message(WARNING "Deferred libraries need x86-64 and binutils; linking them at start")
  set(VORIX_DEFER_LIBRARIES OFF CACHE BOOL "" FORCE)
endif()

# Rewritten only when it changes, so a new configure rebuilds nothing.
function(vorix_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

function(vorix_link_deferrable library scope imported)
  target_link_libraries(${library} ${scope} $<$<NOT:$<BOOL:$<TARGET_PROPERTY:VORIX_DEFERS_LIBRARIES>>>:${imported}>)
  set_property(GLOBAL APPEND PROPERTY VORIX_DEFERRED_LIBRARY_FILES ${ARGN})
endfunction()

function(vorix_defer_libraries target)
  get_property(files GLOBAL PROPERTY VORIX_DEFERRED_LIBRARY_FILES)
  set(seen)
  set(slots)
  set(packages)
  set(sonames)
  set(symbols)
  set(stubs)
  set(index 0)
  set(lib_index 0)
  foreach(path ${files})
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT headers MATCHES "SONAME +([^\n ]+)")
      message(FATAL_ERROR "No SONAME in ${path}")
    endif()
    string(APPEND sonames "  \"${CMAKE_MATCH_1}\",\n")
    execute_process(COMMAND ${CMAKE_NM} -D --defined-only ${path} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Cannot list the symbols of ${path}")
    endif()
    # Functions only: a data symbol the program used would stay undefined,
    # and the link says so.
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_]*" entries "${table}")
    foreach(entry ${entries})
      string(REGEX REPLACE ".* T " "" name "${entry}")
      if(name IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${name})
      string(APPEND symbols "  {\"${name}\", ${lib_index}},\n")
      # Hidden: the stub serves the program's own calls and never stands in
      # for the library's definition once it is loaded.
      string(APPEND stubs
        "  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n"
        "${name}:\n  jmp *vorix_deferred_slots+${index}*8(%rip)\n  .size ${name}, .-${name}\n"
        ".Lbind_${index}:\n  pushq $${index}\n  jmp .Lbind\n")
      string(APPEND slots "  .quad .Lbind_${index}\n")
      math(EXPR index "${index} + 1")
    endforeach()
    math(EXPR lib_index "${lib_index} + 1")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    # The package's shlibs no longer see the library among those the
    # program needs: its package is named by hand.
    get_filename_component(real ${path} REALPATH)
    execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner ERROR_QUIET)
    if(owner MATCHES "^([^:, ]+)")
      list(APPEND packages ${CMAKE_MATCH_1})
    endif()
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_deferred)
  # The first call of a function: the stub pushed the function's index;
  # keep the argument registers (integer, vector, and %al of a variadic
  # call), ask the loader for the address, and jump there with the
  # registers and the stack as the caller left them.
  vorix_write_if_changed(${dir}/deferred_stubs.S
"/* Generated by cmake/VorixDeferredLibraries.cmake: do not edit. */
  .section .note.GNU-stack,\"\",@progbits
  .data
  .balign 8
  .globl vorix_deferred_slots
  .hidden vorix_deferred_slots
vorix_deferred_slots:
${slots}
  .text
.Lbind:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movaps %xmm0, 0(%rsp)
  movaps %xmm1, 16(%rsp)
  movaps %xmm2, 32(%rsp)
  movaps %xmm3, 48(%rsp)
  movaps %xmm4, 64(%rsp)
  movaps %xmm5, 80(%rsp)
  movaps %xmm6, 96(%rsp)
  movaps %xmm7, 112(%rsp)
  movq 192(%rsp), %rdi
  call vorix_deferred_bind@PLT
  movq %rax, %r11
  movaps 0(%rsp), %xmm0
  movaps 16(%rsp), %xmm1
  movaps 32(%rsp), %xmm2
  movaps 48(%rsp), %xmm3
  movaps 64(%rsp), %xmm4
  movaps 80(%rsp), %xmm5
  movaps 96(%rsp), %xmm6
  movaps 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  addq $8, %rsp
  jmp *%r11
${stubs}")
  vorix_write_if_changed(${dir}/deferred_symbols.inc
"// Generated by cmake/VorixDeferredLibraries.cmake: do not edit.
static const char* const kLibraries[] = {
${sonames}};
static const DeferredSymbol kSymbols[] = {
${symbols}};
")
  list(REMOVE_DUPLICATES packages)
  string(REPLACE ";" ", " packages "${packages}")
  set(VORIX_DEFERRED_PACKAGES "${packages}" PARENT_SCOPE)
  target_sources(${target} PRIVATE ${dir}/deferred_stubs.S)
  target_include_directories(${target} PRIVATE ${dir})
  set_target_properties(${target} PROPERTIES VORIX_DEFERS_LIBRARIES ON)
endfunction()

if(VORIX_DEFER_LIBRARIES)
  enable_language(ASM)
endif()

# Libraries the program needs before its splash, linked into it from their
# archives.
#
# Each shared library mapped before `main` costs its opening, mapping,
# protecting and relocating (libstdc++ alone has some 5,000 relocations,
# and the program's tables point into it), a measurable part of the CPU
# the program spends before its splash shows. Where Debian ships a
# library's archive, a program with VORIX_LINKS_ARCHIVES set takes the
# library's code into itself instead; the tests link the shared libraries
# as before. Only libraries whose state no other library in the process
# shares qualify: Xlib stays shared, since Xlib opens other libraries
# (cursor themes) that call back into the shared copy with the program's
# display.
#
# vorix_link_archivable(<library> <scope> <imported target> ARCHIVES <names>... [SHARED <names>...])
# links <library> with the imported target, except in such a program, which
# gets lib<name>.a for each of ARCHIVES (and -l<name> for each of SHARED,
# what those archives need from shared libraries). A missing archive keeps
# the imported target.
function(vorix_link_archivable library scope imported)
  cmake_parse_arguments(V "" "" "ARCHIVES;SHARED" ${ARGN})
  set(archives)
  foreach(name ${V_ARCHIVES})
    find_library(VORIX_ARCHIVE_${name} NAMES lib${name}.a)
    if(NOT VORIX_ARCHIVE_${name})
      target_link_libraries(${library} ${scope} ${imported})
      return()
    endif()
    list(APPEND archives ${VORIX_ARCHIVE_${name}})
  endforeach()
  list(APPEND archives ${V_SHARED})
  set(archived $<BOOL:$<TARGET_PROPERTY:VORIX_LINKS_ARCHIVES>>)
  target_link_libraries(${library} ${scope} "$<IF:${archived},${archives},${imported}>")
endfunction()
