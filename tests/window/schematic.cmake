# Tests of the schematic window and its picture, included by tests/window/CMakeLists.txt.
morvane_add_test(schematic_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/schematic_test.cpp
                 LIBS morvane_schematic QT)
target_compile_definitions(schematic_tests PRIVATE
    MORVANE_ASSET_DIR="${PROJECT_SOURCE_DIR}/src/window/assets")
