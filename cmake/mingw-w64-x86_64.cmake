# Cross-compiling the host programs for 64-bit Windows with Debian's mingw-w64
# (cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake; `make windows` does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SPIN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
