# Windows resources for a program: version information (product name,
# version, `description`) and the manifest data/windows/<target>.manifest.
# Included by cli/ and gui/ where the target is Windows.
enable_language(RC)

function(shelvix_windows_resources target description)
  set(SHELVIX_PROGRAM ${target})
  set(SHELVIX_DESCRIPTION "${description}")
  set(SHELVIX_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/${target}.manifest ${SHELVIX_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # The resource is rebuilt when the manifest changes.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS ${SHELVIX_MANIFEST})
endfunction()
