# onesetup_program(TARGET [NO_RUNTIME]) - flags of a shipped program:
# windowed (GUI subsystem), static runtime, no exceptions or RTTI,
# size-optimised and stripped, with a map file so that size changes can be
# traced. No link time stamp in the header, so that one commit always builds
# the same bytes. NO_RUNTIME: the program links neither the C runtime nor the
# C++ library (the launcher), so there is nothing of theirs to trim.
function(onesetup_program target)
  if(NOT ARGN STREQUAL "NO_RUNTIME")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtime_trim.cpp)
  endif()
  target_link_libraries(${target} PRIVATE onesetup_product_flags)
  target_link_options(${target} PRIVATE -mwindows -s -Wl,--gc-sections -Wl,--no-insert-timestamp
    -Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
endfunction()

# onesetup_embed_record(OUT_CPP SYMBOL PROGRAM_TARGET [CORRUPT])
# Generates OUT_CPP, which defines `extern const unsigned char SYMBOL[]` and
# `extern const unsigned SYMBOL##Size` holding PROGRAM_TARGET's executable as
# a packed record. CORRUPT flips one packed byte (for tests of the damaged case).
function(onesetup_embed_record out_cpp symbol program)
  set(extra "")
  if(ARGN STREQUAL "CORRUPT")
    set(extra "--corrupt")
  endif()
  add_custom_command(OUTPUT ${out_cpp}
    COMMAND ${ONESETUP_EMBEDREC} ${extra} $<TARGET_FILE:${program}> ${out_cpp} ${symbol}
    DEPENDS ${program} ${ONESETUP_EMBEDREC}
    COMMENT "Packing ${program} into ${symbol}"
    VERBATIM)
endfunction()
