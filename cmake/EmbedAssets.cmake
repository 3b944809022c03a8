# Embedding a built page in the program: embed_assets (a build-time tool) compresses each file
# with Brotli, takes the script hashes the security policy names, and writes C++ source that a
# small static library compiles. quolla_embed_page(<library> <page folder> <function> [DEPENDS ...])
# gives <library>, which defines `const quolla::assets::AssetSet& <function>()`.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)

if(NOT TARGET embed_assets)
  add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
  target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI_ENC PkgConfig::SODIUM)
endif()

function(quolla_embed_page library folder function)
  cmake_parse_arguments(EMBED "" "" "DEPENDS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND embed_assets ${folder} ${source} ${function}
    DEPENDS embed_assets ${EMBED_DEPENDS}
    COMMENT "Embedding the page in ${folder}"
    VERBATIM)
  add_library(${library} STATIC ${source})
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
