# The viewer's page and script resources. The renderer comes from the npm registry, pinned by the
# committed package-lock.json and installed into the build tree (never into the source tree); the
# script resource is its bundle followed by our start-up step, checked by make_script.js.
# Sets IVC_VIEWER_RESOURCE_SOURCES.
find_program(IVC_NODE node)
find_program(IVC_NPM npm)
if(NOT IVC_NODE OR NOT IVC_NPM)
  message(FATAL_ERROR "node and npm are needed to build the sheet-music viewer (scripts/install-deps.sh)")
endif()

set(viewer_src ${CMAKE_CURRENT_SOURCE_DIR}/viewer)
set(viewer_out ${CMAKE_CURRENT_BINARY_DIR}/viewer)
set(viewer_bundle ${viewer_out}/node_modules/opensheetmusicdisplay/build/opensheetmusicdisplay.min.js)
file(MAKE_DIRECTORY ${viewer_out})

# npm gives unpacked files an old time stamp, so a stamp file marks the install.
add_custom_command(
  OUTPUT ${viewer_out}/npm-ci.stamp
  BYPRODUCTS ${viewer_bundle}
  COMMAND ${CMAKE_COMMAND} -E copy ${viewer_src}/package.json ${viewer_src}/package-lock.json ${viewer_out}
  COMMAND ${IVC_NPM} ci --ignore-scripts --no-audit --no-fund --omit=optional --omit=dev --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${viewer_out}/npm-ci.stamp
  WORKING_DIRECTORY ${viewer_out}
  DEPENDS ${viewer_src}/package.json ${viewer_src}/package-lock.json
  COMMENT "Installing the sheet-music renderer from npm"
  VERBATIM)

add_custom_command(
  OUTPUT ${viewer_out}/viewer_script.js
  COMMAND ${IVC_NODE} ${viewer_src}/make_script.js ${viewer_bundle} ${viewer_src}/startup.js
          ${viewer_src}/viewer.html ${viewer_out}/viewer_script.js
  DEPENDS ${viewer_out}/npm-ci.stamp ${viewer_src}/make_script.js ${viewer_src}/startup.js
          ${viewer_src}/viewer.html
  COMMENT "Building the sheet-music viewer script"
  VERBATIM)

# Compiled by hand (see ivc_generated_resources): the script exists only once it is built.
ivc_generated_resources(NAME viewer PREFIX /viewer DIR ${viewer_out}
  FILES html ${viewer_src}/viewer.html script ${viewer_out}/viewer_script.js
  OPTIONS --compress-algo zlib
  COMMENT "Compiling the sheet-music viewer resources")
set(IVC_VIEWER_RESOURCE_SOURCES ${viewer_RESOURCE_SOURCE})
