# The web page (ui/), built with npm into the build tree. The shell's asset embedding depends on
# the quolla_page target and reads the files under QUOLLA_PAGE_DIR.

find_program(NPM_EXECUTABLE npm)
find_program(NODE_EXECUTABLE node)
if(NOT NPM_EXECUTABLE OR NOT NODE_EXECUTABLE)
  message(STATUS "npm not found: the web page is not built (scripts/setup installs it)")
  return()
endif()

set(QUOLLA_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(QUOLLA_PAGE_DIR ${CMAKE_BINARY_DIR}/page)

# npm ci runs again only when the lock file changes.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/page-deps.stamp
  COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/page-deps.stamp
  DEPENDS ${QUOLLA_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${QUOLLA_UI_DIR}
  COMMENT "Installing the page's npm packages"
  VERBATIM)

file(GLOB_RECURSE QUOLLA_PAGE_SOURCES CONFIGURE_DEPENDS ${QUOLLA_UI_DIR}/page/*)
add_custom_command(
  OUTPUT ${QUOLLA_PAGE_DIR}/index.html
  COMMAND ${NPM_EXECUTABLE} run --silent build -- --outDir ${QUOLLA_PAGE_DIR} --emptyOutDir
  DEPENDS ${CMAKE_BINARY_DIR}/page-deps.stamp ${QUOLLA_PAGE_SOURCES} ${QUOLLA_UI_DIR}/vite.config.js
  WORKING_DIRECTORY ${QUOLLA_UI_DIR}
  COMMENT "Building the web page"
  VERBATIM)

add_custom_target(quolla_page DEPENDS ${QUOLLA_PAGE_DIR}/index.html)
