# The application, its main window and the executable Tessivandrel (included from
# CMakeLists.txt of this folder).
if(NOT (TARGET jobdialogs AND TARGET Cobrine AND TARGET Siltharrow))
  return()
endif()

# Everything of the program but main(), so the tests run the real window code on the headless
# renderer.
add_library(tessivandrel_ui STATIC
  AboutDlg.cpp
  MainResources.cpp
  TessivandrelApp.cpp
  TessivandrelDlg.cpp)
target_include_directories(tessivandrel_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessivandrel_ui PUBLIC jobdialogs engine Cobrine Siltharrow platform)

set(TESS_ICON_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/Tessivandrel.png)

if(TARGET qtrender)
  add_executable(Tessivandrel ProgramMain.cpp)
  # The three libraries are bound when the program is loaded (NEEDED entries, RPATH $ORIGIN).
  target_link_libraries(Tessivandrel PRIVATE tessivandrel_ui qtrender Cobrine Siltharrow platform)
  target_link_options(Tessivandrel PRIVATE -Wl,--no-as-needed)
  # The icon is read from the program folder at start.
  add_custom_command(TARGET Tessivandrel POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TESS_ICON_FILE} $<TARGET_FILE_DIR:Tessivandrel>/Tessivandrel.png
    VERBATIM)

  # One program folder: the program, its three libraries and its icon side by side, found
  # through RPATH $ORIGIN. The source noises, the settings file and the Data/Temp folders are
  # written there too, so install under a prefix the user can write to (for example
  # cmake --install build --prefix ~/.local).
  set(TESS_INSTALL_DIR "lib/tessivandrel" CACHE STRING "Program folder, relative to the install prefix")
  install(TARGETS Tessivandrel Cobrine Siltharrow platform
    RUNTIME DESTINATION ${TESS_INSTALL_DIR}
    LIBRARY DESTINATION ${TESS_INSTALL_DIR})
  install(FILES ${TESS_ICON_FILE} DESTINATION ${TESS_INSTALL_DIR})
  install(FILES ${TESS_ICON_FILE} DESTINATION share/icons/hicolor/64x64/apps RENAME tessivandrel.png)
  # The entry names the program by its absolute path, which is known only at install time
  # (cmake --install --prefix may move it).
  install(CODE "
    set(TESS_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${TESS_INSTALL_DIR}\")
    set(TESS_PROGRAM \"\${TESS_PROGRAM_DIR}/Tessivandrel\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/tessivandrel.desktop.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/tessivandrel.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/tessivandrel.desktop\")
  ")
endif()

if(TARGET headless AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/apptests/CMakeLists.txt)
  add_subdirectory(apptests)
endif()
