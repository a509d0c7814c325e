# add_console_module: one plug-in built as a console module (NAME.prx) and, on request, as its
# native twin (NAME.so) for the debugger and the sanitizers.
#
#   add_console_module(hud SOURCES hud.cpp NAME "HUD" VERSION 1.0
#                      [NATIVE] [OUTPUT_DIRECTORY dir] [INCLUDE_DIRECTORIES dirs...]
#                      [COMPILE_OPTIONS options...])
#
# The sources define `module_start`; the call writes the module information record from NAME (27
# bytes at most, no control characters, taken as it is: quotes and the like stay text) and
# VERSION (major.minor). It makes, in OUTPUT_DIRECTORY (default: the
# project's runtime output directory, else bin/ of the build):
#   hud.prx         the console module, for plugin-host and the memory stick
#   debug/hud.elf   the same code linked, before packing, with its debugging information
#   hud.so          with NATIVE: the native twin, target hud_native
# Console code is always compiled with the same optimisation (-Os), whatever the build type, so the
# module the tests run is the one that goes on the stick.
include_guard(GLOBAL)

include(${CONSOLE_MODULES_CMAKE_DIR}/console_flags.cmake)
include(${CONSOLE_MODULES_CMAKE_DIR}/console_module.cmake)

find_program(CONSOLE_MODULES_CXX mipsel-linux-gnu-g++)
find_program(CONSOLE_MODULES_LD mipsel-linux-gnu-ld)
if(NOT CONSOLE_MODULES_CXX OR NOT CONSOLE_MODULES_LD)
  message(FATAL_ERROR "Console modules need Debian's MIPS cross compiler: "
                      "apt-get install g++-mipsel-linux-gnu binutils-mipsel-linux-gnu")
endif()

if(NOT TARGET ConsoleModules::host)
  add_library(ConsoleModules::host SHARED IMPORTED)
  set_target_properties(ConsoleModules::host PROPERTIES
    IMPORTED_LOCATION ${CONSOLE_MODULES_HOST_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${CONSOLE_MODULES_INCLUDE_DIR})
  # The text screen and the GU library, built for the host: each native module links its own copy.
  add_library(ConsoleModules::native STATIC IMPORTED)
  set_target_properties(ConsoleModules::native PROPERTIES
    IMPORTED_LOCATION ${CONSOLE_MODULES_NATIVE_LIBRARY}
    INTERFACE_LINK_LIBRARIES ConsoleModules::host
    INTERFACE_LINK_OPTIONS "${CONSOLE_MODULES_NATIVE_LINK_OPTIONS}")
endif()

separate_arguments(_console_module_flags UNIX_COMMAND "${CONSOLE_TARGET_FLAGS}")

# Compiles one source for the console's CPU into `object`.
function(_console_module_compile source object)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FLAGS")
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CONSOLE_MODULES_CXX} ${_console_module_flags} -std=c++20 -Os -g ${arg_FLAGS}
            -I${CONSOLE_MODULES_INCLUDE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMAND_EXPAND_LISTS
    COMMENT "Compiling ${source} for the console"
    VERBATIM)
endfunction()

# Whether the arguments give NAME, empty or not: CMake drops an empty value as if none were given.
function(_console_module_given_name result)
  set(given FALSE)
  foreach(argument IN LISTS ARGN)
    if(argument STREQUAL "NAME")
      set(given TRUE)
    endif()
  endforeach()
  set(${result} ${given} PARENT_SCOPE)
endfunction()

# The module's name as a C++ string literal of hex escapes, so no byte of it can become code; a
# name the record cannot hold is refused with the reason.
function(_console_module_name_literal target name result)
  string(LENGTH "${name}" length)
  if(length GREATER 27)
    message(FATAL_ERROR "add_console_module(${target}): NAME is ${length} bytes long; the "
                        "record holds 27")
  endif()
  string(HEX "${name}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(literal "")
  set(position 1)
  foreach(byte IN LISTS bytes)
    math(EXPR value "0x${byte}")
    if(value LESS 32 OR value EQUAL 127)
      message(FATAL_ERROR "add_console_module(${target}): NAME holds a control character, byte "
                          "0x${byte} at position ${position}; a module's name is one line of text")
    endif()
    string(APPEND literal "\\x${byte}")
    math(EXPR position "${position} + 1")
  endforeach()
  set(${result} "\"${literal}\"" PARENT_SCOPE)
endfunction()

function(add_console_module target)
  if(NOT target MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "add_console_module: the target name names the module's files "
                        "(TARGET.prx): letters, digits and _ . + - only")
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "NATIVE" "NAME;VERSION;OUTPUT_DIRECTORY"
                        "SOURCES;INCLUDE_DIRECTORIES;COMPILE_OPTIONS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_console_module(${target}): no SOURCES")
  endif()
  if(NOT DEFINED arg_NAME)
    _console_module_given_name(name_given ${ARGN})
    if(name_given OR "NAME" IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "add_console_module(${target}): NAME is empty; the record needs a name")
    endif()
    set(arg_NAME ${target})
  endif()
  _console_module_name_literal(${target} "${arg_NAME}" KIT_MODULE_NAME)
  if(NOT arg_VERSION)
    set(arg_VERSION 1.0)
  endif()
  if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255
     OR CMAKE_MATCH_2 GREATER 255)
    message(FATAL_ERROR "add_console_module(${target}): VERSION must be major.minor, each 0 to 255")
  endif()
  set(KIT_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(KIT_VERSION_MINOR ${CMAKE_MATCH_2})
  set(KIT_TARGET ${target})
  set(output ${arg_OUTPUT_DIRECTORY})
  if(NOT output)
    set(output ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
  if(NOT output)
    set(output ${CMAKE_BINARY_DIR}/bin)
  endif()

  # The packager and the debug copy write into it, which nothing else makes without NATIVE.
  file(MAKE_DIRECTORY ${output}/debug)

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.console)
  set(module_info ${work}/module_info.cpp)
  configure_file(${CONSOLE_MODULES_CMAKE_DIR}/module_info.cpp.in ${module_info} @ONLY)

  set(flags ${arg_COMPILE_OPTIONS})
  foreach(folder IN LISTS arg_INCLUDE_DIRECTORIES)
    get_filename_component(folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${folder})
  endforeach()
  set(objects "")
  set(index 0)
  foreach(source IN LISTS arg_SOURCES module_info)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(stem ${source} NAME_WE)
    # Numbered, so two sources of one name in different folders do not clash.
    set(object ${work}/${index}_${stem}.o)
    _console_module_compile(${source} ${object} FLAGS ${flags})
    list(APPEND objects ${object})
    math(EXPR index "${index} + 1")
  endforeach()

  set(prx ${output}/${target}.prx)
  console_module_pipeline(
    NAME ${target} WORK_DIR ${work} ENTRY module_start
    LINKER ${CONSOLE_MODULES_LD} ASSEMBLER ${CONSOLE_MODULES_CXX}
    PACKAGER ${CONSOLE_MODULES_PACKAGER} LINKER_SCRIPT ${CONSOLE_MODULES_CMAKE_DIR}/module.ld
    PRX ${prx} ASSEMBLER_FLAGS ${_console_module_flags}
    OBJECTS ${objects} ${CONSOLE_MODULES_CONSOLE_LIBRARY}
    DEPENDS ${CONSOLE_MODULES_CONSOLE_LIBRARY})
  set(debug_elf ${output}/debug/${target}.elf)
  add_custom_command(
    OUTPUT ${debug_elf}
    COMMAND ${CMAKE_COMMAND} -E copy ${work}/${target}.elf ${debug_elf}
    DEPENDS ${work}/${target}.elf
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${prx} ${debug_elf})

  if(arg_NATIVE)
    add_library(${target}_native SHARED ${arg_SOURCES} ${module_info})
    set_target_properties(${target}_native PROPERTIES
      OUTPUT_NAME ${target} PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${output}
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target}_native PRIVATE ${arg_INCLUDE_DIRECTORIES})
    target_compile_options(${target}_native PRIVATE ${arg_COMPILE_OPTIONS})
    # No unique symbols: they would keep the module from unloading.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target}_native PRIVATE -fno-gnu-unique)
    endif()
    target_link_libraries(${target}_native PRIVATE ConsoleModules::native)
    target_link_options(${target}_native PRIVATE
      -Wl,--version-script=${CONSOLE_MODULES_CMAKE_DIR}/exports.map -Wl,--no-undefined)
  endif()
endfunction()
