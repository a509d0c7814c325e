# Builds a console module from objects compiled for the console's CPU, for the console project
# and for the tests' modules alike: the objects joined, import stubs generated for exactly the
# services they call and assembled, the image linked at 0 with its relocations kept and what
# nothing reaches dropped, then, when PRX names a file, packaged.
#
#   console_module_pipeline(NAME name WORK_DIR dir ENTRY symbol
#                           LINKER ld ASSEMBLER cc PACKAGER prx-packager LINKER_SCRIPT module.ld
#                           [PRX file.prx] ASSEMBLER_FLAGS flags... OBJECTS objects...
#                           [DEPENDS targets-or-files...])
#
# Leaves WORK_DIR/NAME.partial.o, NAME_imports.S, NAME_imports.o and NAME.elf.
function(console_module_pipeline)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "NAME;WORK_DIR;ENTRY;LINKER;ASSEMBLER;PACKAGER;LINKER_SCRIPT;PRX"
    "ASSEMBLER_FLAGS;OBJECTS;DEPENDS")
  set(stem ${arg_WORK_DIR}/${arg_NAME})
  add_custom_command(
    OUTPUT ${stem}.partial.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_WORK_DIR}
    COMMAND ${arg_LINKER} -r -o ${stem}.partial.o ${arg_OBJECTS}
    DEPENDS ${arg_OBJECTS} ${arg_DEPENDS}
    COMMAND_EXPAND_LISTS
    COMMENT "Joining the objects of ${arg_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${stem}_imports.S
    COMMAND ${arg_PACKAGER} imports ${stem}.partial.o ${stem}_imports.S
    DEPENDS ${stem}.partial.o ${arg_PACKAGER}
    COMMENT "Generating the import stubs of ${arg_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${stem}_imports.o
    COMMAND ${arg_ASSEMBLER} ${arg_ASSEMBLER_FLAGS} -c ${stem}_imports.S -o ${stem}_imports.o
    DEPENDS ${stem}_imports.S
    COMMENT "Assembling the import stubs of ${arg_NAME}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${stem}.elf
    COMMAND ${arg_LINKER} -T ${arg_LINKER_SCRIPT} -q --gc-sections --no-undefined
            -e ${arg_ENTRY} -o ${stem}.elf ${stem}.partial.o ${stem}_imports.o
    DEPENDS ${stem}.partial.o ${stem}_imports.o ${arg_LINKER_SCRIPT}
    COMMENT "Linking ${arg_NAME}"
    VERBATIM)
  if(arg_PRX)
    add_custom_command(
      OUTPUT ${arg_PRX}
      COMMAND ${arg_PACKAGER} pack ${stem}.elf ${arg_PRX}
      DEPENDS ${stem}.elf ${arg_PACKAGER}
      COMMENT "Packaging ${arg_NAME}.prx"
      VERBATIM)
  endif()
endfunction()
