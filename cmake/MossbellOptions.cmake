# One INTERFACE target carries the language level, the warnings and the sanitizers of project code.
# Third-party code never sees -Werror: it is applied through this target only.
add_library(mossbell_options INTERFACE)
target_compile_features(mossbell_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(mossbell_options INTERFACE -Wall -Wextra -Werror)

# The suite links about a hundred programs with their debug information; lld does that several times faster
# than the system's default linker. Used where it is installed (the scripts install it).
option(MOSSBELL_USE_LLD "Link with lld when it is installed" ON)
if(MOSSBELL_USE_LLD)
  find_program(MOSSBELL_LLD NAMES ld.lld)
  if(MOSSBELL_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

set(MOSSBELL_PROGRAM_LEVEL "")
if(MOSSBELL_SANITIZE)
  string(REPLACE "," ";" _mossbell_sanitizers "${MOSSBELL_SANITIZE}")
  foreach(_s IN LISTS _mossbell_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "MOSSBELL_SANITIZE: unknown sanitizer '${_s}'")
    endif()
  endforeach()
  if("thread" IN_LIST _mossbell_sanitizers AND "address" IN_LIST _mossbell_sanitizers)
    message(FATAL_ERROR "MOSSBELL_SANITIZE: thread cannot be combined with address")
  endif()
  set(_flags "-fsanitize=${MOSSBELL_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _mossbell_sanitizers)
    list(APPEND _flags -fno-sanitize-recover=undefined)
  endif()
  # GCC's flow analysis reports false "maybe uninitialized" warnings in library headers (std::regex,
  # std::function) once the sanitizers' instrumentation is in: keep them from failing sanitizer builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND _compile_only -Wno-maybe-uninitialized)
  endif()
  target_compile_options(mossbell_options INTERFACE ${_flags} ${_compile_only})
  # Sanitizer builds run the tests and nothing else: the program's code takes the usual level for them (-O1) and
  # line tables only, which is what their reports show, and compiles in about half the time of -O2 -g. Added
  # by src/ and sim/ for their own targets; the tests' code has its own level (tests/CMakeLists.txt).
  set(MOSSBELL_PROGRAM_LEVEL $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_link_options(mossbell_options INTERFACE ${_flags})
endif()

if(MOSSBELL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MOSSBELL_BUILD_FUZZ needs clang (CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz mains link the libFuzzer driver. The flags are a
  # target of their own so that third-party code built for the fuzzers (the JSON parser) gets them without
  # the project's warnings.
  add_library(mossbell_fuzz_instrumentation INTERFACE)
  target_compile_options(mossbell_fuzz_instrumentation
    INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_link_options(mossbell_fuzz_instrumentation INTERFACE -fsanitize=address,undefined)
  target_link_libraries(mossbell_options INTERFACE mossbell_fuzz_instrumentation)
endif()
