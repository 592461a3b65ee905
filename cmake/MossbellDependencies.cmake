# Debian's packages; test.sh and run.sh install what is missing.
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)

# SimpleIni ships a pkg-config file only. Its header is all we use (the Debian .pc file
# also asks for ICU, which the char-based reader does not need).
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
add_library(mossbell_simpleini INTERFACE)
target_include_directories(mossbell_simpleini SYSTEM INTERFACE "${SIMPLEINI_INCLUDE_DIR}")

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
