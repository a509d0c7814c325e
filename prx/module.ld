/* The console link of a module: everything at address 0 (the console places it anywhere and the
   packager keeps the relocations), in two loadable segments: code and read-only data, then data.

   mipsel-linux-gnu-ld -T prx/module.ld -q --gc-sections --no-undefined -e ENTRY -o IMAGE OBJECTS

   With --gc-sections the link keeps what the entry reaches and what the console reads without a
   reference from code: the record, the export and import tables and what they point at (KEEP).

   The symbols it defines for the module information record, all relative to the image so their
   uses are relocated with it:
     _gp                                 the gp value (unused by -G0 code, given for the record)
     __module_info                       the record itself, for the system export: the record
                                         may be static, so its own symbol may be local
     __lib_ent_top, __lib_ent_bottom     start and end of the export tables (.lib.ent)
     __lib_stub_top, __lib_stub_bottom   start and end of the import tables (.lib.stub) */

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)

PHDRS
{
  text PT_LOAD FLAGS(5); /* read, execute */
  data PT_LOAD FLAGS(6); /* read, write */
}

SECTIONS
{
  . = 0;

  .text : { *(.text .text.*) } :text
  .sceStub.text : { KEEP(*(.sceStub.text)) } :text
  /* The plug-in source places its record in .sceModuleInfo; the console looks for this name. */
  .rodata.sceModuleInfo : {
    __module_info = .;
    KEEP(*(.sceModuleInfo)) KEEP(*(.rodata.sceModuleInfo))
  } :text
  /* The bounds are defined inside the sections so they stay relative to the image. */
  .lib.ent : { __lib_ent_top = .; KEEP(*(.lib.ent)) __lib_ent_bottom = .; } :text
  .lib.stub : { __lib_stub_top = .; KEEP(*(.lib.stub)) __lib_stub_bottom = .; } :text
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) } :text
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) } :text
  .rodata : { *(.rodata .rodata.*) } :text

  /* Data on pages of its own: the host console watches stores into code pages. */
  . = ALIGN(4096);
  .data : { *(.data .data.*) } :data
  .sdata : { _gp = ALIGN(16) + 0x7FF0; *(.sdata .sdata.*) } :data
  .sbss : { *(.sbss .sbss.*) *(.scommon) } :data
  .bss : { *(.bss .bss.*) *(COMMON) } :data

  /* Nothing runs static constructors or destructors on the console. Kept, so the collection
     cannot hide them from the checks below. */
  .init_array : { KEEP(*(.init_array .init_array.*)) }
  .ctors : { KEEP(*(.ctors .ctors.*)) }
  .fini_array : { KEEP(*(.fini_array .fini_array.*)) }
  .dtors : { KEEP(*(.dtors .dtors.*)) }
  ASSERT(SIZEOF(.init_array) == 0 && SIZEOF(.ctors) == 0,
         "module-level objects must be constant-initialised: nothing runs constructors")
  ASSERT(SIZEOF(.fini_array) == 0 && SIZEOF(.dtors) == 0,
         "module-level objects must not need destructors: nothing runs them")

  /DISCARD/ : {
    *(.comment) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.note*)
    *(.eh_frame*) *(.mdebug*)
  }
}
