# The -posix compilers carry std::thread, which the test programs use.
set(CMAKE_C_COMPILER ${ONESETUP_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONESETUP_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ONESETUP_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ONESETUP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No MinGW DLL at run time, for the product and the tests alike.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
