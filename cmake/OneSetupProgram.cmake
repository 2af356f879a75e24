# onesetup_program(TARGET [NO_RUNTIME]) - flags of a shipped program:
# windowed (GUI subsystem), static runtime, no exceptions or RTTI,
# size-optimised and stripped, with a map file so that size changes can be
# traced. No link time stamp in the header, so that one commit always builds
# the same bytes. NO_RUNTIME: the program links neither the C runtime nor the
# C++ library (the launcher), so there is nothing of theirs to trim.
#
# The others link a copy of the C++ library without its unwind tables (the
# 32-bit .eh_frame, the 64-bit .pdata and .xdata). The linker keeps every
# unwind table, and a table keeps the function that it
# describes, so the library's string code would come in whole, used or not;
# without the tables unused functions are dropped. Nothing here throws, so
# nothing ever unwinds (see win/runtime_trim.cpp). The catch tables go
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
      --remove-section=.pdata* --remove-section=.xdata*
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

# The system DLLs beyond KERNEL32 that the setup program and the uninstaller
# call. The shipped programs import them delay-loaded: the loader maps none
# of them before the program's first instruction, where a DLL of the same
# name planted beside the program (or a planted DLL that one of them imports
# in turn) would be found before the system's own. Each is loaded at its
# first call, after the program's DLL-safety set-up, by
# win/delay_load.cpp. Libraries name them as onesetup_dll_NAME, which
# is the delay-import library for a target with the property
# ONESETUP_DELAY_LOAD (the shipped programs) and the ordinary import
# library for any other (the tests).
set(ONESETUP_DELAYED_DLLS user32 gdi32 advapi32 shell32 ole32 oleaut32 comctl32)
set(ONESETUP_DELAY_LIB_DIR ${CMAKE_BINARY_DIR}/delay-imports)
set(delay_outputs "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(delay_i386 ON)
else()
  set(delay_i386 OFF)
endif()
foreach(dll IN LISTS ONESETUP_DELAYED_DLLS)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
    OUTPUT_VARIABLE delay_import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(delay_lib ${ONESETUP_DELAY_LIB_DIR}/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${delay_lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ONESETUP_DELAY_LIB_DIR}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
      -DIMPORT_LIB=${delay_import_lib} -DDLL=${dll}.dll -DDEF=${ONESETUP_DELAY_LIB_DIR}/${dll}.def
      -DOUT=${delay_lib} -DI386=${delay_i386} -P ${PROJECT_SOURCE_DIR}/cmake/MakeDelayLib.cmake
    DEPENDS ${delay_import_lib} ${PROJECT_SOURCE_DIR}/cmake/MakeDelayLib.cmake
    COMMENT "Delay-import library for ${dll}.dll"
    VERBATIM)
  list(APPEND delay_outputs ${delay_lib})
  add_library(onesetup_dll_${dll} INTERFACE)
  target_link_libraries(onesetup_dll_${dll} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:ONESETUP_DELAY_LOAD>>,${delay_lib},${dll}>")
endforeach()
add_custom_target(onesetup_delay_import_libs DEPENDS ${delay_outputs})

function(onesetup_program target)
  # The whole program is optimised at once: calls across files are inlined
  # or dropped like calls within one.
  target_link_options(${target} PRIVATE -flto -flto-partition=one -ffunction-sections)
  if(NOT ARGN STREQUAL "NO_RUNTIME")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/win/runtime_trim.cpp
      ${PROJECT_SOURCE_DIR}/win/program_start.cpp)
    foreach(function IN LISTS ONESETUP_RUNTIME_CALLS)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(function _${function})  # i686 C names carry an underscore
      endif()
      target_link_options(${target} PRIVATE -Wl,-u,${function})
    endforeach()
    onesetup_trimmed_runtime()
    add_dependencies(${target} onesetup_trimmed_runtime)
    target_link_options(${target} PRIVATE -L${ONESETUP_TRIMMED_RUNTIME_DIR})
    onesetup_entry_point(${target} programStart)  # win/program_start.cpp
    # Every call into the DLLs beyond KERNEL32 goes through delay-loading,
    # also the calls of the libraries that the program links (see above)
    # and of the windowed program's default libraries, which the linker
    # reaches only after these.
    set_property(TARGET ${target} PROPERTY ONESETUP_DELAY_LOAD ON)
    add_dependencies(${target} onesetup_delay_import_libs)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/win/delay_load.cpp)
    foreach(dll IN LISTS ONESETUP_DELAYED_DLLS)
      target_link_libraries(${target} PRIVATE onesetup_dll_${dll})
    endforeach()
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
