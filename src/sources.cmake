# The module's own sources beside the hardware services (which come first, so
# that its initialiser runs before any other) and the schemes
# (src/schemes/schemes.cmake, in registration order).
file(GLOB NANDALG_CORE_SOURCES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} src/*.cpp)
list(REMOVE_ITEM NANDALG_CORE_SOURCES src/LM_Phapi.cpp)
list(SORT NANDALG_CORE_SOURCES)
