# Debian's packages; test.sh and run.sh install what is missing.
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
if(MOSSBELL_BUILD_FUZZ)
  # The fuzzers steer by coverage, and Debian's shared Boost.JSON has none: a fuzzer would not see the parser
  # that reads every reply. Fuzz builds compile the parser from source instead (Boost.JSON's header-only mode:
  # its sources in one unit) with the fuzz instrumentation, and link it under the name the rest of the build
  # uses. Static, so no BOOST_JSON_DYN_LINK, which the package's imported target would add.
  # Its memory resources come from Boost.Container's headers alone; no compiled Boost library is needed.
  find_package(Boost 1.81 REQUIRED)
  add_library(mossbell_boost_json STATIC "${PROJECT_SOURCE_DIR}/fuzz/BoostJsonSource.cpp")
  target_compile_features(mossbell_boost_json PUBLIC cxx_std_20)
  target_compile_definitions(mossbell_boost_json PUBLIC BOOST_JSON_NO_LIB)
  target_link_libraries(mossbell_boost_json PUBLIC Boost::headers mossbell_fuzz_instrumentation)
  add_library(Boost::json ALIAS mossbell_boost_json)
else()
  find_package(Boost 1.81 REQUIRED COMPONENTS json)
endif()
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)

# cpp-httplib: the test servers and the simulator. Debian builds it as a library whose header must see
# the same feature macros, which its pkg-config file carries.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(mossbell_httplib INTERFACE)
target_link_libraries(mossbell_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)

find_package(CLI11 REQUIRED)

if(MOSSBELL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MOSSBELL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
