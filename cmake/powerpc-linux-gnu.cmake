# Cross build for the real target's byte order and word size: 32-bit
# big-endian PowerPC, with Debian's cross compiler. Test programs run under
# qemu user emulation (ctest and test discovery use the emulator below).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(NANDALG_CROSS_TRIPLE powerpc-linux-gnu)
set(CMAKE_C_COMPILER ${NANDALG_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NANDALG_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${NANDALG_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc-static -L /usr/${NANDALG_CROSS_TRIPLE})
