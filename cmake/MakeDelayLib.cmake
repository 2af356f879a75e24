# cmake -P script: a delay-import library for one system DLL, made from the
# toolchain's ordinary import library. Every function that the import
# library names goes into the definition file, so that a program can call
# any of them; only those it calls end up in it.
#   -DNM=... -DDLLTOOL=... -DIMPORT_LIB=libuser32.a -DDLL=user32.dll
#   -DDEF=out.def -DOUT=libuser32_delay.a -DI386=ON|OFF
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIB} failed")
endif()
# The code stub of each function: "T Name" (x86_64), "T _Name@N" (i686).
string(REGEX MATCHALL "[ \t]T [^\r\n]+" stubs "${symbols}")
set(names "")
foreach(stub IN LISTS stubs)
  string(REGEX REPLACE "^[ \t]T " "" name "${stub}")
  if(I386)
    string(REGEX REPLACE "^_" "" name "${name}")
  endif()
  if(name MATCHES "^[A-Za-z][A-Za-z0-9_@]*$")
    list(APPEND names ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
string(REPLACE ";" "\n" def "LIBRARY ${DLL}\nEXPORTS\n${names}\n")
file(WRITE ${DEF} "${def}")
set(extra "")
if(I386)
  set(extra -k)  # imported by the plain name, without "@N"
endif()
execute_process(COMMAND ${DLLTOOL} ${extra} --input-def ${DEF} --dllname ${DLL}
  --output-delaylib ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
endif()
