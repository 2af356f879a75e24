# cmake -DMAP=FILE -P CheckNoPseudoRelocs.cmake
# Fails when the linker left references to imported data for the C
# runtime's start code to fix: the setup program and the uninstaller start
# without that code (win/program_start.cpp).
file(STRINGS ${MAP} sizes REGEX "__rt_psrelocs_size = ")
foreach(line IN LISTS sizes)
  if(NOT line MATCHES "^ *0x0+ ")
    message(FATAL_ERROR "${MAP}: the program needs runtime pseudo-relocations (${line}); "
      "an imported variable is used directly or a runtime function is reached through data")
  endif()
endforeach()
if(NOT sizes)
  message(FATAL_ERROR "${MAP}: no pseudo-relocation list in the map")
endif()
