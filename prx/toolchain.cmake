# The console build: Debian's MIPS cross compiler, set for the console's CPU and calling
# convention, with nothing of the Linux C library or libgcc linked in.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_LINKER mipsel-linux-gnu-ld)
set(CMAKE_AR mipsel-linux-gnu-ar)
set(CMAKE_RANLIB mipsel-linux-gnu-ranlib)
# Modules are linked by hand into one image; the compiler check must not try to link a program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

include(${CMAKE_CURRENT_LIST_DIR}/console_flags.cmake)
set(CMAKE_CXX_FLAGS_INIT "${CONSOLE_TARGET_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${CONSOLE_TARGET_FLAGS}")
