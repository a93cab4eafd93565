# What both Windows toolchains share: the POSIX-threads flavour of the compiler (its C++
# library has std::thread and std::mutex), the target's own root for libraries and headers,
# and programs linked statically, so that an .exe needs no DLL beside it.
set(CMAKE_C_COMPILER ${SPIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SPIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SPIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
