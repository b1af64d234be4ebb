# ivc_generated_resources(NAME name PREFIX prefix DIR dir FILES alias path [alias path ...]
#                         [COMMENT text] [OPTIONS rcc options...]):
# a Qt resource of files that the build makes. Writes DIR/NAME.qrc and compiles it by hand, since
# AUTORCC scans a resource's files before they exist. Sets NAME_RESOURCE_SOURCE, the source to
# add to a target (its initialiser is qInitResources_NAME).
function(ivc_generated_resources)
  cmake_parse_arguments(R "" "NAME;PREFIX;DIR;COMMENT" "FILES;OPTIONS" ${ARGN})
  set(entries "")
  set(paths "")
  list(LENGTH R_FILES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET R_FILES ${i} alias)
    list(GET R_FILES ${j} path)
    string(APPEND entries "<file alias=\"${alias}\">${path}</file>")
    list(APPEND paths ${path})
  endforeach()
  file(WRITE ${R_DIR}/${R_NAME}.qrc.in
    "<RCC><qresource prefix=\"${R_PREFIX}\">${entries}</qresource></RCC>\n")
  configure_file(${R_DIR}/${R_NAME}.qrc.in ${R_DIR}/${R_NAME}.qrc COPYONLY)
  set(out ${R_DIR}/qrc_${R_NAME}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND Qt5::rcc --name ${R_NAME} ${R_OPTIONS} --output ${out} ${R_DIR}/${R_NAME}.qrc
    DEPENDS ${R_DIR}/${R_NAME}.qrc ${paths}
    COMMENT "${R_COMMENT}"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
  set(${R_NAME}_RESOURCE_SOURCE ${out} PARENT_SCOPE)
endfunction()
