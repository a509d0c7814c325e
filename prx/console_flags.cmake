# The compiler flags of console code: MIPS II, the embedded ABI (5th and 6th arguments in t0 and
# t1), no floating point, no gp section, and nothing that needs run-time support: no exceptions,
# RTTI or guard variables. Loops are never turned into calls to memset or memcpy.
# The CPU has no trap instructions: a division checks for zero with `break`, which it has, so a
# division by zero still stops the thread where it happens instead of giving any quotient.
# Each function and object gets a section of its own, so the link can drop what nothing reaches.
set(CONSOLE_TARGET_FLAGS
    "-march=mips2 -mabi=eabi -mno-abicalls -fno-pic -G0 -msoft-float -ffreestanding \
-fno-exceptions -fno-rtti -fno-builtin -nostdlib -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -mdivide-breaks \
-ffunction-sections -fdata-sections")
