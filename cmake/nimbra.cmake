# Shared build settings and helpers for every subsystem folder.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(NIMBRA_WINDOWS ON)
  set(NIMBRA_LINUX OFF)
else()
  set(NIMBRA_WINDOWS OFF)
  set(NIMBRA_LINUX ON)
endif()

# Header-only nlohmann-json. The cross compiler must not see the host's
# /usr/include, so the headers are staged into the build tree for it.
find_path(NIMBRA_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(NIMBRA_WINDOWS)
  file(COPY ${NIMBRA_NLOHMANN_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/_staged/include)
  set(NIMBRA_JSON_INCLUDE ${CMAKE_BINARY_DIR}/_staged/include)
else()
  set(NIMBRA_JSON_INCLUDE ${NIMBRA_NLOHMANN_DIR})
endif()
add_library(nimbra_json INTERFACE)
target_include_directories(nimbra_json SYSTEM INTERFACE ${NIMBRA_JSON_INCLUDE})
target_compile_definitions(nimbra_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# Options for every target of the project (not for third-party code).
add_library(nimbra_options INTERFACE)
# -Wrestrict is off: g++ 12 at -O3 reports impossible overlaps in
# std::string's operator+ (a false positive of that compiler version).
target_compile_options(nimbra_options INTERFACE -Wall -Wextra -Wpedantic
  -Wno-missing-field-initializers -Wno-restrict)
if(NIMBRA_WERROR)
  target_compile_options(nimbra_options INTERFACE -Werror)
endif()
if(NIMBRA_WINDOWS)
  target_compile_definitions(nimbra_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()

if(NIMBRA_LINUX AND NIMBRA_SANITIZE)
  string(REPLACE "," ";" _sans "${NIMBRA_SANITIZE}")
  foreach(s IN LISTS _sans)
    add_compile_options(-fsanitize=${s})
    add_link_options(-fsanitize=${s})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()

if(NIMBRA_WINDOWS)
  # nimbra.exe and the test programs need no DLL beyond Windows' own.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Release programs carry no symbols and no unreferenced code or data: each
  # function and object gets its own section, and the linker drops the
  # sections nothing reaches.
  # Sections also start on page boundaries in the file (as in memory): Wine
  # then maps them from the file, shared and paged in as used, instead of
  # reading the whole image into private memory at start.
  add_compile_options("$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:C,CXX>>:-ffunction-sections;-fdata-sections>")
  add_link_options("$<$<CONFIG:Release>:-s;-Wl,--gc-sections;-Wl,--file-alignment,0x1000>")
endif()

# nimbra_library(name SOURCES ... [WINDOWS_SOURCES ...] [LINUX_SOURCES ...] [DEPS ...])
# Defines the library nimbra_<name>, with src/ as its include root so that
# code includes "base/error.h", "config/config.h" and so on.
function(nimbra_library name)
  cmake_parse_arguments(A "" "" "SOURCES;WINDOWS_SOURCES;LINUX_SOURCES;DEPS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(NIMBRA_WINDOWS)
    list(APPEND srcs ${A_WINDOWS_SOURCES})
  else()
    list(APPEND srcs ${A_LINUX_SOURCES})
  endif()
  add_library(nimbra_${name} STATIC ${srcs})
  target_include_directories(nimbra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nimbra_${name} PUBLIC ${A_DEPS} PRIVATE nimbra_options)
endfunction()

# Debian's GoogleTest: the installed libraries on Linux; on Windows built from
# the sources under /usr/src/googletest with the cross compiler.
macro(nimbra_setup_gtest)
  if(NIMBRA_WINDOWS)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    set(NIMBRA_GTEST_LIBS gmock gtest)
    set(NIMBRA_GTEST_MAIN gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(NIMBRA_GTEST_LIBS GTest::gmock GTest::gtest)
    set(NIMBRA_GTEST_MAIN GTest::gtest_main)
  endif()
endmacro()

# nimbra_test(name SOURCES ... [DEPS ...] [LABELS ...] [NO_MAIN] [TIMEOUT s])
# One test program, registered with CTest as one test. On the Windows build
# CTest runs it through the cross-compiling emulator (Wine).
function(nimbra_test name)
  cmake_parse_arguments(A "NO_MAIN" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${NIMBRA_GTEST_LIBS} nimbra_options)
  if(NOT A_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${NIMBRA_GTEST_MAIN})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "NIMBRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};NIMBRA_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()
