# Windows resources for a program: its icon, version information (product
# name, version, `description`) and the manifest
# data/windows/<target>.manifest. Included by cli/ and gui/ where the
# target is Windows.
include_guard(GLOBAL)
enable_language(RC)

# The icon, made from data/icons/shelvix.svg as the Linux icon sizes are:
# rsvg-convert draws the sizes Explorer and the taskbar ask for, icotool
# (Debian's icoutils) packs them, the largest as PNG. Made when CMake
# configures, and again when the SVG changes.
function(shelvix_windows_icon out)
  set(svg ${PROJECT_SOURCE_DIR}/data/icons/shelvix.svg)
  find_program(RSVG_CONVERT rsvg-convert)
  find_program(ICOTOOL icotool)
  if(NOT RSVG_CONVERT OR NOT ICOTOOL)
    message(FATAL_ERROR "The Windows icon needs rsvg-convert and icotool: install librsvg2-bin and icoutils")
  endif()
  set(dir ${PROJECT_BINARY_DIR}/icon)
  file(MAKE_DIRECTORY ${dir})
  set(pngs "")
  foreach(size 16 24 32 48 64 256)
    execute_process(COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/${size}.png ${svg}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "rsvg-convert failed on ${svg}")
    endif()
    if(size EQUAL 256)
      list(APPEND pngs -r ${dir}/${size}.png)
    else()
      list(APPEND pngs ${dir}/${size}.png)
    endif()
  endforeach()
  execute_process(COMMAND ${ICOTOOL} -c -o ${dir}/made.ico ${pngs} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "icotool could not make ${out}")
  endif()
  # The programs are linked again only when the icon changed.
  file(COPY_FILE ${dir}/made.ico ${out} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
endfunction()
shelvix_windows_icon(${PROJECT_BINARY_DIR}/icon/shelvix.ico)

function(shelvix_windows_resources target description)
  set(SHELVIX_PROGRAM ${target})
  set(SHELVIX_ICON ${PROJECT_BINARY_DIR}/icon/shelvix.ico)
  set(SHELVIX_DESCRIPTION "${description}")
  set(SHELVIX_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/${target}.manifest ${SHELVIX_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # The resource is rebuilt when the manifest or the icon changes.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS
                                                                                  "${SHELVIX_MANIFEST};${SHELVIX_ICON}")
endfunction()
