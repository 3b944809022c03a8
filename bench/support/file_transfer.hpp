#pragma once
// A file from the send worker through a session pair to the receive worker, as two engines move
// it, for benchmarks. Files are read from and written to a memory-backed folder where the system
// has one (/dev/shm), so that the figure is the transfer's and not the disk's.
#include <cstdint>
#include <filesystem>

#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
#include "support/session_pair.hpp"

namespace quolla::bench {

// A scratch folder with one file, data.bin, of the size given and an empty folder dst for it to
// arrive in; removed at the end.
struct Scratch {
  explicit Scratch(std::uint64_t file_size);
  ~Scratch();
  std::filesystem::path root;
  std::filesystem::path file() const { return root / "data.bin"; }
  std::filesystem::path dst() const { return root / "dst"; }
};

// Sends the manifest's one file from session a to session b, received into dst, with the
// workers on the blocking pool; whether it arrived. Meanwhile b answers heartbeats' Pings as an
// engine does.
// The session pair must be apart.
bool transfer(SessionPair& pair, asio::thread_pool& blocking, const files::FileManifest& manifest,
              const std::filesystem::path& dst, std::uint64_t id);

}  // namespace quolla::bench
