# Third-party libraries, all from Debian packages.
#
# Header-only libraries reach the MinGW build through a build-local include folder that
# links to just those packages, so /usr/include itself never lands on its include path.

set(DORMEL_HEADER_ONLY_DIRS boost nlohmann fmt rapidxml)

add_library(dormel_thirdparty INTERFACE)
target_compile_definitions(dormel_thirdparty INTERFACE FMT_HEADER_ONLY=1)

if(WIN32)
  set(_hdr "${CMAKE_BINARY_DIR}/header-only")
  file(MAKE_DIRECTORY "${_hdr}")
  foreach(dir IN LISTS DORMEL_HEADER_ONLY_DIRS)
    if(NOT EXISTS "/usr/include/${dir}")
      message(FATAL_ERROR "missing /usr/include/${dir}: run scripts/install-deps.sh")
    endif()
    file(CREATE_LINK "/usr/include/${dir}" "${_hdr}/${dir}" SYMBOLIC)
  endforeach()
  target_include_directories(dormel_thirdparty SYSTEM INTERFACE "${_hdr}")
  target_compile_definitions(dormel_thirdparty INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  find_library(DORMEL_ZLIB NAMES libz.a z zlib REQUIRED)  # static, so no DLL ships beside the program
  add_library(dormel_zlib INTERFACE)
  target_link_libraries(dormel_zlib INTERFACE ${DORMEL_ZLIB})
else()
  find_package(ZLIB REQUIRED)
  add_library(dormel_zlib INTERFACE)
  target_link_libraries(dormel_zlib INTERFACE ZLIB::ZLIB)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
endif()

find_package(Threads REQUIRED)
target_link_libraries(dormel_thirdparty INTERFACE Threads::Threads)

if(DORMEL_TESTS)
  # GoogleTest is built from Debian's sources so that both targets use the same copy.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # Its own sources are not ours to keep warning-free: GCC 12 at -O3 warns inside them.
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -Wno-error)
  endforeach()
endif()
