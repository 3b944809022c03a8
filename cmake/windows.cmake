# The Windows build: the Windows layers (input platform and hooks, clipboard backend, known
# folders) with the core modules they use, cross-compiled with mingw-w64: the crypto area, the
# stored documents (config, json), the files area (names, send and receive workers), the message
# forms and the socket seams. The rest of the network layer and the engine stay out for now.
# Header-only dependencies (asio among them) come from the host's packages through a folder of
# links to exactly those libraries, so that no Linux system header can leak into the build.

set(QUOLLA_WIN_DEPS ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${QUOLLA_WIN_DEPS})
foreach(dep tl fmt spdlog nlohmann asio asio.hpp)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "missing /usr/include/${dep}: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${dep} ${QUOLLA_WIN_DEPS}/${dep} SYMBOLIC)
endforeach()

# The compiled libraries, cross-built from Debian's sources by scripts/windows-deps into the build
# folder, where they stay between builds.
set(QUOLLA_WIN_LIBS ${CMAKE_BINARY_DIR}/deps/x86_64-w64-mingw32)
foreach(lib sodium b2)
  if(NOT EXISTS ${QUOLLA_WIN_LIBS}/lib/lib${lib}.a)
    message(FATAL_ERROR "missing lib${lib} for Windows: run scripts/windows-deps ${CMAKE_BINARY_DIR}/deps")
  endif()
endforeach()

add_library(quolla_win_defs INTERFACE)
target_include_directories(quolla_win_defs INTERFACE ${PROJECT_SOURCE_DIR})
target_include_directories(quolla_win_defs SYSTEM INTERFACE ${QUOLLA_WIN_DEPS} ${QUOLLA_WIN_LIBS}/include)
# OCR_* cursor ids need OEMRESOURCE; Windows 10 is the oldest system the program supports.
target_compile_definitions(quolla_win_defs INTERFACE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 OEMRESOURCE UNICODE _UNICODE
  NOMINMAX FMT_HEADER_ONLY SODIUM_STATIC ASIO_STANDALONE ASIO_NO_DEPRECATED QUOLLA_VERSION="${PROJECT_VERSION}")

# The core modules the Windows layers use.
add_library(quolla_core STATIC
  quolla-core/log.cpp
  quolla-core/text.cpp
  quolla-core/async/clock.cpp
  quolla-core/async/wake.cpp
  quolla-core/clipboard/siphash.cpp
  quolla-core/clipboard/content_hash.cpp
  quolla-core/clipboard/file_list.cpp
  quolla-core/platform/hook_state.cpp
  quolla-core/platform/keymap.cpp
  quolla-core/device.cpp
  quolla-core/json/parse.cpp
  quolla-core/json/read.cpp
  quolla-core/json/write.cpp
  quolla-core/config/data_dir.cpp
  quolla-core/config/identity.cpp
  quolla-core/config/layout.cpp
  quolla-core/config/settings.cpp
  quolla-core/config/store.cpp
  quolla-core/config/trust_store.cpp
  quolla-core/crypto/hkdf.cpp
  quolla-core/crypto/noise.cpp
  quolla-core/crypto/pake.cpp
  quolla-core/crypto/primitives.cpp
  quolla-core/files/manifest.cpp
  quolla-core/files/offer.cpp
  quolla-core/files/pacer.cpp
  quolla-core/files/placement.cpp
  quolla-core/files/receive_feed.cpp
  quolla-core/files/receive_worker.cpp
  quolla-core/files/safe_name.cpp
  quolla-core/files/send_worker.cpp
  quolla-core/files/targets.cpp
  quolla-core/files/temp_folder.cpp
  quolla-core/net/protocol.cpp
  quolla-core/sys/dir_fd_windows.cpp
  quolla-core/sys/file_windows.cpp
  quolla-core/sys/image_codec_windows.cpp
  quolla-core/sys/interfaces_windows.cpp
  quolla-core/sys/os_error_windows.cpp
  quolla-core/sys/path_text_windows.cpp
  quolla-core/sys/random_windows.cpp
  quolla-core/sys/socket_windows.cpp
  quolla-core/sys/system_windows.cpp
  quolla-core/sys/wide_windows.cpp)
target_link_libraries(quolla_core PUBLIC quolla_win_defs Threads::Threads shell32 ole32 windowscodecs uuid ws2_32 mswsock iphlpapi
  ${QUOLLA_WIN_LIBS}/lib/libsodium.a ${QUOLLA_WIN_LIBS}/lib/libb2.a bcrypt ntdll)

add_subdirectory(quolla-core/platform/windows)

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
