# The floors that draw: platform (window shell, tiles, toasts), components, views and the app.
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

add_library(imgui STATIC IMPORTED)
set_target_properties(imgui PROPERTIES
  IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/libimgui.a
  INTERFACE_INCLUDE_DIRECTORIES "/usr/include/imgui")
target_link_libraries(imgui INTERFACE stb Freetype::Freetype SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})

# Fonts and icon, embedded with .incbin.
set(FONT_CACHE ${CMAKE_SOURCE_DIR}/.cache/fonts)
set(PELNORA_ASSET_FILES
  /usr/share/fonts/opentype/inter/Inter-Medium.otf
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-latin-400-normal.woff2
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-latin-ext-400-normal.woff2
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-greek-400-normal.woff2
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-cyrillic-400-normal.woff2
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-cyrillic-ext-400-normal.woff2
  ${FONT_CACHE}/roboto-mono/files/roboto-mono-vietnamese-400-normal.woff2
  ${FONT_CACHE}/phosphor/src/regular/Phosphor.ttf
  ${FONT_CACHE}/phosphor/src/fill/Phosphor-Fill.ttf
  /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
  ${CMAKE_SOURCE_DIR}/log_viewer/assets/icon.png)
foreach(f ${PELNORA_ASSET_FILES})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "Missing asset ${f}: run scripts/setup")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/assets.S.in ${CMAKE_BINARY_DIR}/assets.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/assets.S PROPERTIES OBJECT_DEPENDS "${PELNORA_ASSET_FILES}")

# Floor 2: the platform layer over SDL, OpenGL, ImGui and GTK.
pelnora_layer(pelnora_platform platform 2 ${CMAKE_BINARY_DIR}/assets.S)
target_link_libraries(pelnora_platform PUBLIC pelnora_base imgui PkgConfig::GTK3)

# Floor 4: what every view draws with. Floor 5: the views. Floor 6: the app.
# The font atlas at zoom 1, baked at build time: a small tool runs the
# program's own FreeType build once and writes the atlas, which is compiled
# in (components/fonts.h). It is made again when the tool or a font changes.
add_executable(pelnora_bake_fonts ${CMAKE_SOURCE_DIR}/log_viewer/tools/bake_fonts.cpp ${SRC}/components/fonts.cpp)
target_link_libraries(pelnora_bake_fonts PRIVATE pelnora_platform)
set(FONT_ATLAS_BIN ${CMAKE_BINARY_DIR}/font_atlas.bin)
add_custom_command(OUTPUT ${FONT_ATLAS_BIN}
  COMMAND pelnora_bake_fonts ${FONT_ATLAS_BIN}
  DEPENDS pelnora_bake_fonts ${PELNORA_ASSET_FILES}
  COMMENT "Baking the font atlas")
configure_file(${CMAKE_SOURCE_DIR}/cmake/font_atlas.S.in ${CMAKE_BINARY_DIR}/font_atlas.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/font_atlas.S PROPERTIES OBJECT_DEPENDS ${FONT_ATLAS_BIN})
pelnora_layer(pelnora_components components 4 ${CMAKE_BINARY_DIR}/font_atlas.S ${FONT_ATLAS_BIN})
target_link_libraries(pelnora_components PUBLIC pelnora_platform pelnora_logs)

pelnora_layer(pelnora_views views 5)
target_link_libraries(pelnora_views PUBLIC pelnora_components pelnora_services)
target_compile_definitions(pelnora_views PRIVATE PELNORA_DOWNLOAD_URL="${PELNORA_DOWNLOAD_URL}")

pelnora_layer(pelnora_app app 6)
target_link_libraries(pelnora_app PUBLIC pelnora_views)

add_executable(pelnora ${SRC}/app/main.cpp)
target_link_libraries(pelnora PRIVATE pelnora_app)

# Headless ImGui frames for widget and view tests.
file(GLOB _uisupport CONFIGURE_DEPENDS ${TESTS}/ui_support/*.cpp)
add_library(pelnora_ui_test_support STATIC ${_uisupport})
target_include_directories(pelnora_ui_test_support PUBLIC ${TESTS})
target_link_libraries(pelnora_ui_test_support PUBLIC pelnora_app pelnora_test_support)

pelnora_tests(platform_tests ${TESTS}/platform pelnora_ui_test_support)
pelnora_tests(components_tests ${TESTS}/components pelnora_ui_test_support)
# The glyph test reads the program's own texts from its sources.
target_compile_definitions(components_tests PRIVATE PELNORA_SOURCE_DIR="${SRC}")
pelnora_tests(views_tests ${TESTS}/views pelnora_ui_test_support)
pelnora_tests(app_tests ${TESTS}/app pelnora_ui_test_support)

# End-to-end tests under Xvfb, one script each.
file(GLOB _e2e CONFIGURE_DEPENDS ${TESTS}/e2e/*.sh)
foreach(t ${_e2e})
  get_filename_component(n ${t} NAME_WE)
  add_test(NAME e2e_${n} COMMAND bash ${t} $<TARGET_FILE:pelnora>)
  set_tests_properties(e2e_${n} PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS e2e SKIP_RETURN_CODE 77)
endforeach()
