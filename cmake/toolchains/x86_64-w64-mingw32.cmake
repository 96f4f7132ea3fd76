# Cross-build for 64-bit Windows with the mingw-w64 GCC (Debian and Ubuntu:
# g++-mingw-w64-x86-64).  The executable is linked statically, so it needs
# no DLL beyond those of Windows itself and runs as it is, also under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(COUPLETAX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${COUPLETAX_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${COUPLETAX_MINGW_TRIPLET}-g++)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the cross sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${COUPLETAX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
