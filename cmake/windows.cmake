# The Windows build: the whole core (with the Windows seams of sys/ and the Windows input
# platform and clipboard backend) cross-compiled with mingw-w64, and the headless engine program.
# Header-only dependencies come from the host's packages through a folder of links to exactly
# those libraries, so that no Linux system header can leak into the build.

set(QUOLLA_WIN_DEPS ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${QUOLLA_WIN_DEPS})
foreach(dep asio asio.hpp tl fmt spdlog nlohmann)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "missing /usr/include/${dep}: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dep} ${QUOLLA_WIN_DEPS}/${dep} SYMBOLIC)
endforeach()

# g++ falls back to GNU ld without a word when it finds no lld (cmake/mingw-w64.cmake).
if(NOT EXISTS /usr/bin/x86_64-w64-mingw32-ld.lld)
  message(FATAL_ERROR "missing /usr/bin/x86_64-w64-mingw32-ld.lld: run scripts/setup")
endif()

# Debug builds at -Og with line tables: at -O0 with full debug information mingw-w64's objects are
# ten times larger (the core's library near 400 MB), and take longer to compile and to archive.
add_compile_options("$<$<CONFIG:Debug>:-Og;-g1>")

# The compiled libraries, cross-built from Debian's sources by scripts/windows-deps into the build
# folder, where they stay between builds.
set(QUOLLA_WIN_LIBS ${CMAKE_BINARY_DIR}/deps/x86_64-w64-mingw32)
foreach(lib sodium b2)
  if(NOT EXISTS ${QUOLLA_WIN_LIBS}/lib/lib${lib}.a)
    message(FATAL_ERROR "missing lib${lib} for Windows: run scripts/windows-deps ${CMAKE_BINARY_DIR}/deps")
  endif()
endforeach()

# What the core needs from outside on Windows, in place of the host's packages: the links to the
# header-only libraries, the cross-built static libraries and the system's own.
add_library(quolla_win_deps INTERFACE)
target_include_directories(quolla_win_deps SYSTEM INTERFACE ${QUOLLA_WIN_DEPS} ${QUOLLA_WIN_LIBS}/include)
# OCR_* cursor ids need OEMRESOURCE; Windows 10 is the oldest system the program supports.
target_compile_definitions(quolla_win_deps INTERFACE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 OEMRESOURCE UNICODE _UNICODE
  NOMINMAX FMT_HEADER_ONLY SODIUM_STATIC)
# asio's sockets need winsock and its extensions (AcceptEx, ConnectEx).
target_link_libraries(quolla_win_deps INTERFACE Threads::Threads
  ${QUOLLA_WIN_LIBS}/lib/libsodium.a ${QUOLLA_WIN_LIBS}/lib/libb2.a
  shell32 ole32 windowscodecs uuid ws2_32 mswsock iphlpapi bcrypt ntdll)

# The whole core, as on Linux, with the Windows seams and the Windows backend.
add_subdirectory(quolla-core)
add_subdirectory(shell/windows_engine)

if(QUOLLA_TESTS)
  enable_testing()
  # CTest runs the Windows test programs under wine.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  # GoogleTest from Debian's sources, built with this toolchain.
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_subdirectory(tests/windows)
endif()
