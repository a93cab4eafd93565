# The Windows build: the three programs over the Windows OS layer (platform/host/os/windows),
# static .exe files, no sanitizers, no DOS programs, tools or benchmarks. libtelnet, which
# Debian ships no mingw build of, is compiled here from its Debian source package, which
# tools/debian-sources.sh fetched into the build folder (SPIN_DEBIAN_SOURCES); so is
# libvterm, which the tests draw a caller's screen with.
set(SPIN_WINDOWS ON)
set(SPIN_SANITIZE OFF CACHE BOOL "" FORCE)
enable_language(C)
# The layer calls what Windows Vista has.
add_compile_definitions(_WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)
# GCC 12's false -Wrestrict warnings in std::string's operator+ (GCC bug 105329), which
# mingw's optimised build shows and the Linux build does not.
add_compile_options(-Wno-restrict)

set(SPIN_DEBIAN_SOURCES ${CMAKE_BINARY_DIR}/debian-src CACHE PATH
    "Where tools/debian-sources.sh put the Debian source packages")
set(SPIN_TELNET_SOURCE ${SPIN_DEBIAN_SOURCES}/libtelnet)
if(NOT EXISTS ${SPIN_TELNET_SOURCE}/libtelnet.c)
  message(FATAL_ERROR "libtelnet's source is not in ${SPIN_TELNET_SOURCE}: "
                      "run tools/debian-sources.sh ${CMAKE_BINARY_DIR} (make windows does)")
endif()
# mingw's <stdlib.h> makes `environ` a macro, which libtelnet's event field of that name
# would expand: the source is compiled through a wrapper that drops the macro first.
file(WRITE ${CMAKE_BINARY_DIR}/spin_telnet.c
     "#include <stdlib.h>\n#undef environ\n#include \"${SPIN_TELNET_SOURCE}/libtelnet.c\"\n")
add_library(spin_telnet STATIC ${CMAKE_BINARY_DIR}/spin_telnet.c)
target_include_directories(spin_telnet PUBLIC ${SPIN_TELNET_SOURCE})
target_compile_options(spin_telnet PRIVATE -w)

# libvterm for the tests' caller screen (tools/support), from its Debian source package: the
# C sources and the encoding tables that come generated with it.
set(SPIN_VTERM_SOURCE ${SPIN_DEBIAN_SOURCES}/libvterm)
if(SPIN_TESTS AND NOT EXISTS ${SPIN_VTERM_SOURCE}/src/vterm.c)
  message(FATAL_ERROR "libvterm's source is not in ${SPIN_VTERM_SOURCE}: "
                      "run tools/debian-sources.sh ${CMAKE_BINARY_DIR} (make test does)")
endif()

# The unit tests, built for Windows and run under wine (CMAKE_CROSSCOMPILING_EMULATOR,
# cmake/wine-run.sh, with the wine prefix of the build folder). GoogleTest is built from the
# source Debian's libgtest-dev installs. Each test program is one test: a wine process for
# each case would cost more than the cases do. The support library's door runs start the
# Windows door with CreateProcess. The folders left out are those whose tests need the
# POSIX host (PTYs, signals, ncursesw, the Linux BBSes' door entries) or Linux tools.
set(SPIN_WINDOWS_TEST_DIRS tests/serial tests/platform/runtime tests/video tests/door
    tests/platform/host/pc tests/platform/host/lines tests/hostprog tests/windows)
# The Linux build's programs, which the end-to-end test compares the Windows door with.
set(SPIN_LINUX_BIN "" CACHE PATH "The Linux build's bin folder (tools/windows-build.sh sets it)")
# The 32-bit door and stand-in BBS, built where wine runs 32-bit programs (empty elsewhere).
set(SPIN_WINDOWS32_BIN "" CACHE PATH "The 32-bit test build's bin folder (tools/windows-build.sh sets it)")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)

function(spin_gtest name)
  add_executable(${name} ${ARGN} $<TARGET_OBJECTS:spin_picker_out>)
  spin_link_core(${name})
  target_link_libraries(${name} PRIVATE spin_support gtest gtest_main gmock)
  add_dependencies(${name} spinout spinhello spingate)
  target_compile_definitions(${name} PRIVATE SPIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             SPIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()

macro(spin_windows_tests)
  if(SPIN_TESTS)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    file(GLOB vterm_sources ${SPIN_VTERM_SOURCE}/src/*.c)
    add_library(spin_vterm STATIC ${vterm_sources})
    target_include_directories(spin_vterm PUBLIC ${SPIN_VTERM_SOURCE}/include)
    target_compile_options(spin_vterm PRIVATE -std=c99 -w)
    add_library(spin_support STATIC ${CMAKE_SOURCE_DIR}/tools/support/bbs_tree.cpp
                                    ${CMAKE_SOURCE_DIR}/tools/support/caller_screen.cpp)
    target_link_libraries(spin_support PUBLIC spin_vterm spin_tree)
    target_compile_definitions(spin_support PRIVATE SPIN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    foreach(dir ${SPIN_WINDOWS_TEST_DIRS})
      add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/${dir})
    endforeach()
  endif()
endmacro()
