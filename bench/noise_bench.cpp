// The session's cipher: one transport frame sealed and opened in place, from a small input
// batch to a full frame, and a whole handshake as each new connection pays it.
#include <benchmark/benchmark.h>

#include "quolla-core/crypto/noise.hpp"

using namespace quolla::crypto;

static void BM_TransportSealOpen(benchmark::State& state) {
  CipherKey key;
  key.bytes.fill(1);
  auto size = static_cast<std::size_t>(state.range(0));
  Bytes frame(noise_max_message);
  std::uint64_t nonce = 0;
  for (auto _ : state) {
    auto sealed = encrypt(key, nonce, std::span(frame).first(size), frame);
    auto opened = decrypt(key, nonce, std::span(frame).first(*sealed), frame);
    benchmark::DoNotOptimize(opened);
    ++nonce;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TransportSealOpen)->Arg(64)->Arg(1024)->Arg(65519);

static void BM_Handshake(benchmark::State& state) {
  KeyPair a = *generate_keypair();
  KeyPair b = *generate_keypair();
  for (auto _ : state) {
    HandshakeState init(true, a.private_key, as_bytes(noise_prologue));
    HandshakeState resp(false, b.private_key, as_bytes(noise_prologue));
    auto m0 = init.write_message({});
    (void)resp.read_message(*m0);
    auto m1 = resp.write_message({});
    (void)init.read_message(*m1);
    auto m2 = init.write_message({});
    (void)resp.read_message(*m2);
    benchmark::DoNotOptimize(init.split());
  }
}
BENCHMARK(BM_Handshake);
