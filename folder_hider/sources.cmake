# The folder-hiding plug-in's sources, for the native and the console builds alike.
set(FOLDER_HIDER_RULES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_text.cpp
)
set(FOLDER_HIDER_MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module.cpp)
# The loader starts it through its exported module_start.
set(FOLDER_HIDER_ENTRY module_start)
