# Decides whether coupletax-optimum can be built: pkg-config must find IPOPT,
# and a small program must compile and link against what it describes (its
# word alone is not enough: the libraries it names may be missing).  On
# success PkgConfig::IPOPT exists and COUPLETAX_IPOPT_USABLE is true;
# otherwise one line says why the tool is skipped.
set(COUPLETAX_IPOPT_USABLE FALSE)
if(NOT COUPLETAX_BUILD_OPTIMUM)
  message(STATUS "coupletax-optimum skipped: COUPLETAX_BUILD_OPTIMUM is off")
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IPOPT QUIET IMPORTED_TARGET ipopt)
endif()
if(NOT PKG_CONFIG_FOUND)
  message(STATUS "coupletax-optimum skipped: pkg-config not found (Debian: pkg-config coinor-libipopt-dev)")
  return()
endif()
if(NOT TARGET PkgConfig::IPOPT)
  message(STATUS "coupletax-optimum skipped: IPOPT not found through pkg-config (Debian: coinor-libipopt-dev)")
  return()
endif()

# Checked again at every configure (a cached failure would outlive the
# installation of the missing package).
unset(COUPLETAX_IPOPT_LINKS CACHE)
try_compile(COUPLETAX_IPOPT_LINKS ${CMAKE_BINARY_DIR}/ipopt_link_check
  ${CMAKE_CURRENT_LIST_DIR}/ipopt_link_check.cpp
  LINK_LIBRARIES PkgConfig::IPOPT
  CXX_STANDARD 20
  OUTPUT_VARIABLE COUPLETAX_IPOPT_LINK_OUTPUT)
if(NOT COUPLETAX_IPOPT_LINKS)
  # The compiler's and the linker's own complaints, on one line.
  string(REGEX MATCHALL "[^\n]*(cannot find|undefined reference|No such file|error:)[^\n]*"
         reasons "${COUPLETAX_IPOPT_LINK_OUTPUT}")
  list(REMOVE_DUPLICATES reasons)
  list(SUBLIST reasons 0 3 reasons)
  list(TRANSFORM reasons STRIP)
  list(JOIN reasons "; " reason)
  if(reason STREQUAL "")
    set(reason "see CMakeFiles/CMakeConfigureLog.yaml or CMakeError.log")
  endif()
  set(hint "")
  if(reason MATCHES "cannot find -l(lapack|blas)")
    set(hint "; Debian: libblas-dev liblapack-dev")
  endif()
  message(STATUS "coupletax-optimum skipped: a program cannot be linked against IPOPT as pkg-config describes it (${reason}${hint})")
  return()
endif()
set(COUPLETAX_IPOPT_USABLE TRUE)
