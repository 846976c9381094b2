# The schematic window and its picture, included by src/window/CMakeLists.txt.
add_library(morvane_schematic STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Unit2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_image.cpp)
target_include_directories(morvane_schematic PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(morvane_schematic PUBLIC morvane_serial Qt6::Widgets JPEG::JPEG)
target_compile_definitions(morvane_schematic PRIVATE
    MORVANE_ASSET_DIR="${CMAKE_CURRENT_LIST_DIR}/assets")

# A build folder runs on its own: the picture sits beside the executables.
configure_file(${CMAKE_CURRENT_LIST_DIR}/assets/schema_electrique.jpg
               ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/schema_electrique.jpg COPYONLY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/assets/schema_electrique.jpg DESTINATION share/morvane)
