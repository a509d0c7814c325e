# The screen-effects plug-in's sources, for the native and the console builds alike.
set(SCREEN_EFFECTS_RULES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_reuse.cpp
)
set(SCREEN_EFFECTS_MODULE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/module.cpp)
# It exports nothing: the loader starts it through its image's entry point.
set(SCREEN_EFFECTS_ENTRY QuorrantStart)
