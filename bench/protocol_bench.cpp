// Encoding and decoding of the most frequent message (pointer motion) and of a file chunk.
#include <benchmark/benchmark.h>

#include "quolla-core/net/protocol.hpp"

using namespace quolla::protocol;

namespace {

WireMsg pointer_to() { return PointerTo{1234.5, 678.25}; }
// The payload is 64 × 1024 = 65536 bytes of 0x5A; the other two fields are fixed values.
WireMsg chunk_64k() { return Chunk{42, 3, Bytes(64 * 1024, 0x5A)}; }

void encode_bench(benchmark::State& state, const WireMsg& msg) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_msg(msg));
  // The rate counts encoded bytes: one more encode after the loop gives the length, which is
  // multiplied by the iteration count.
  state.SetBytesProcessed(state.iterations() * encode_msg(msg)->size());
}

void decode_bench(benchmark::State& state, const WireMsg& msg) {
  // The message is encoded once before the loop, so only decoding is timed, and the byte rate uses
  // the same encoded length as the encode benchmark.
  const Bytes bytes = *encode_msg(msg);
  for (auto _ : state) benchmark::DoNotOptimize(decode_msg(bytes));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

}  // namespace

static void BM_EncodePointerTo(benchmark::State& state) { encode_bench(state, pointer_to()); }
BENCHMARK(BM_EncodePointerTo);
static void BM_DecodePointerTo(benchmark::State& state) { decode_bench(state, pointer_to()); }
BENCHMARK(BM_DecodePointerTo);
static void BM_EncodeChunk64K(benchmark::State& state) { encode_bench(state, chunk_64k()); }
BENCHMARK(BM_EncodeChunk64K);
static void BM_DecodeChunk64K(benchmark::State& state) { decode_bench(state, chunk_64k()); }
BENCHMARK(BM_DecodeChunk64K);
