# onesetup_program(TARGET) - flags of a shipped program: windowed (GUI
# subsystem), static runtime, no exceptions or RTTI, size-optimised and
# stripped, with a map file so that size changes can be traced.
function(onesetup_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/runtime_trim.cpp)
  target_link_libraries(${target} PRIVATE onesetup_product_flags)
  target_link_options(${target} PRIVATE -mwindows -s -Wl,--gc-sections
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
