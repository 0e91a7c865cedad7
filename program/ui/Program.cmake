# The application, its main window and the executable Tessivandrel (included from
# CMakeLists.txt of this folder; what is installed where is in packaging/).

# Everything of the program but main(), so the tests run the real window code on the headless
# renderer.
add_library(tessivandrel_ui STATIC
  AboutDlg.cpp
  MainResources.cpp
  TessivandrelApp.cpp
  TessivandrelDlg.cpp)
target_link_libraries(tessivandrel_ui PUBLIC jobdialogs engine Cobrine Siltharrow platform)

set(TESS_ICON_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/Tessivandrel.png)

add_executable(Tessivandrel ProgramMain.cpp)
# The three libraries are bound when the program is loaded (NEEDED entries, RPATH $ORIGIN).
target_link_libraries(Tessivandrel PRIVATE tess_version tessivandrel_ui qtrender Cobrine Siltharrow platform)
target_link_options(Tessivandrel PRIVATE -Wl,--no-as-needed)
# The icon is read from beside the executable at start (never from the per-user folder).
add_custom_command(TARGET Tessivandrel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TESS_ICON_FILE} $<TARGET_FILE_DIR:Tessivandrel>/Tessivandrel.png
  VERBATIM)

# What is installed where, and the Debian package, are in packaging/CMakeLists.txt.
