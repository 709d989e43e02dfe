# The font configuration of the tests: only the fonts of the font packages that
# scripts/install-deps.sh installs, and the aliases that give the families the report
# templates name (Arial, ...) the fonts of the same metrics. Printed output is then laid out
# alike on every machine, whatever else is installed there.
#
# Sets KV_TEST_FONTCONFIG to the generated configuration file, or leaves it empty (with a
# warning) when one of the packages is not installed; the tests then use the system's fonts.

set(KV_TEST_FONTCONFIG "")
file(READ ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh _kv_deps)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh)
string(REGEX MATCHALL "fonts-[a-z0-9.+-]*[a-z0-9]" _kv_font_packages "${_kv_deps}")
list(REMOVE_DUPLICATES _kv_font_packages)

set(_kv_font_files "")
set(_kv_fonts_missing "")
foreach(_kv_package IN LISTS _kv_font_packages)
  execute_process(COMMAND dpkg-query -L ${_kv_package} OUTPUT_VARIABLE _kv_listing
                  RESULT_VARIABLE _kv_rc ERROR_QUIET)
  if(NOT _kv_rc EQUAL 0)
    list(APPEND _kv_fonts_missing ${_kv_package})
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]+\\.(ttf|otf|ttc|pfb)" _kv_files "${_kv_listing}")
  list(APPEND _kv_font_files ${_kv_files})
endforeach()

if(_kv_fonts_missing OR NOT _kv_font_files)
  # Configured again once packages are installed.
  if(EXISTS /var/lib/dpkg/status)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/status)
  endif()
  message(WARNING "Font packages not installed (${_kv_fonts_missing}): the tests use the system's fonts; "
                  "run scripts/install-deps.sh")
  return()
endif()

# One folder of links to exactly those files: a package's folder may also hold fonts of
# other packages.
set(_kv_font_dir ${CMAKE_BINARY_DIR}/test-fonts/files)
file(REMOVE_RECURSE ${_kv_font_dir})
file(MAKE_DIRECTORY ${_kv_font_dir})
foreach(_kv_file IN LISTS _kv_font_files)
  if(EXISTS ${_kv_file})
    get_filename_component(_kv_name ${_kv_file} NAME)
    file(CREATE_LINK ${_kv_file} ${_kv_font_dir}/${_kv_name} SYMBOLIC)
  endif()
endforeach()

set(KV_TEST_FONT_DIR ${_kv_font_dir})
set(KV_TEST_FONT_CACHE ${CMAKE_BINARY_DIR}/test-fonts/cache)
set(KV_TEST_FONTCONFIG ${CMAKE_BINARY_DIR}/test-fonts/fonts.conf)
configure_file(${CMAKE_CURRENT_LIST_DIR}/test-fonts.conf.in ${KV_TEST_FONTCONFIG} @ONLY)
