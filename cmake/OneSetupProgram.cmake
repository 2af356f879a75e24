# onesetup_program(TARGET [NO_RUNTIME]) - flags of a shipped program:
# windowed (GUI subsystem), static runtime, no exceptions or RTTI,
# size-optimised and stripped, with a map file so that size changes can be
# traced. No link time stamp in the header, so that one commit always builds
# the same bytes. NO_RUNTIME: the program links neither the C runtime nor the
# C++ library (the launcher), so there is nothing of theirs to trim.
#
# The others link a copy of the C++ library without its unwind tables. The
# linker keeps every unwind table, and a table keeps the function that it
# describes, so the library's string code would come in whole, used or not;
# without the tables unused functions are dropped. Nothing here throws, so
# nothing ever unwinds (see platform/runtime_trim.cpp). The catch tables go
# as well: only the unwinder reads them, and the type descriptions they name
# would bring in the library's run-time type code.
set(ONESETUP_TRIMMED_RUNTIME_DIR ${CMAKE_BINARY_DIR}/trimmed-runtime)
function(onesetup_trimmed_runtime)
  if(TARGET onesetup_trimmed_runtime)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
    OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(trimmed ${ONESETUP_TRIMMED_RUNTIME_DIR}/libstdc++.a)
  add_custom_command(OUTPUT ${trimmed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ONESETUP_TRIMMED_RUNTIME_DIR}
    COMMAND ${CMAKE_OBJCOPY} --wildcard --remove-section=.eh_frame* --remove-section=.gcc_except_table*
      ${library} ${trimmed}
    DEPENDS ${library}
    COMMENT "C++ library without unwind and catch tables for the shipped programs"
    VERBATIM)
  add_custom_target(onesetup_trimmed_runtime DEPENDS ${trimmed})
endfunction()

# onesetup_entry_point(TARGET FUNCTION): TARGET starts at the C function
# FUNCTION instead of the runtime's start files.
function(onesetup_entry_point target function)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(function _${function})  # i686 C names carry an underscore
  endif()
  target_link_options(${target} PRIVATE -nostartfiles -Wl,-e,${function}
    -Wl,--require-defined=${function})
endfunction()

# The C runtime functions that the programs' code calls. Without the
# runtime's start files, a call from link-time-optimised code is the first
# reference to each of them, and the linker (binutils 2.40) crashes when an
# import library member is first reached that way; naming them on the
# command line loads their import stubs before the optimised code is read.
# A function of the runtime newly called from the programs goes here too.
set(ONESETUP_RUNTIME_CALLS abort calloc free malloc memchr memcmp memcpy memmove memset strcmp
  strlen)

function(onesetup_program target)
  # The whole program is optimised at once: calls across files are inlined
  # or dropped like calls within one.
  target_link_options(${target} PRIVATE -flto -flto-partition=one -ffunction-sections)
  if(NOT ARGN STREQUAL "NO_RUNTIME")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtime_trim.cpp
      ${PROJECT_SOURCE_DIR}/platform/program_start.cpp)
    foreach(function IN LISTS ONESETUP_RUNTIME_CALLS)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(function _${function})  # i686 C names carry an underscore
      endif()
      target_link_options(${target} PRIVATE -Wl,-u,${function})
    endforeach()
    onesetup_trimmed_runtime()
    add_dependencies(${target} onesetup_trimmed_runtime)
    target_link_options(${target} PRIVATE -L${ONESETUP_TRIMMED_RUNTIME_DIR})
    onesetup_entry_point(${target} programStart)  # platform/program_start.cpp
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DMAP=$<TARGET_FILE_DIR:${target}>/${target}.map
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoPseudoRelocs.cmake
      VERBATIM)
  endif()
  target_link_libraries(${target} PRIVATE onesetup_product_flags)
  target_link_options(${target} PRIVATE -mwindows -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
endfunction()

# onesetup_embed_record(OUT_CPP SYMBOL PROGRAM_TARGET [CORRUPT] [STORED])
# Generates OUT_CPP, which defines `extern const unsigned char SYMBOL[]` and
# `extern const unsigned SYMBOL##Size` holding PROGRAM_TARGET's executable as
# a packed record. CORRUPT flips one packed byte (for tests of the damaged
# case); STORED keeps the content as it is (P == U), for a program that is
# packed again as part of the program carrying it.
function(onesetup_embed_record out_cpp symbol program)
  set(extra "")
  if("CORRUPT" IN_LIST ARGN)
    list(APPEND extra "--corrupt")
  endif()
  if("STORED" IN_LIST ARGN)
    list(APPEND extra "--stored")
  endif()
  add_custom_command(OUTPUT ${out_cpp}
    COMMAND ${ONESETUP_EMBEDREC} ${extra} $<TARGET_FILE:${program}> ${out_cpp} ${symbol}
    DEPENDS ${program} ${ONESETUP_EMBEDREC}
    COMMENT "Packing ${program} into ${symbol}"
    VERBATIM)
endfunction()

# onesetup_manifest(TEMPLATE OUTPUT): writes the application manifest
# TEMPLATE (with @VARIABLE@ references) to OUTPUT without its comments and
# layout: whitespace between elements means nothing to the system, and in
# the shipped files every byte counts. The templates stay readable.
function(onesetup_manifest template output)
  file(READ ${template} text)
  string(REGEX REPLACE "<!--[^>]*-->" "" text "${text}")
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(REPLACE "> <" "><" text "${text}")
  string(REPLACE " />" "/>" text "${text}")
  string(STRIP "${text}" text)
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
endfunction()
