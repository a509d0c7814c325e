# The console-side libraries every module links into itself: the debug text screen and the GU
# display-list library, on both targets.
set(CONSOLE_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/debug_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_screen_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp
)
# Only the console build: pointers are guest addresses there, and no C library is linked.
set(CONSOLE_LIB_CONSOLE_ONLY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/address_seam_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/c_library.cpp
)
