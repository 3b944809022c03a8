// Reading and writing the settings document, the largest stored document.
#include <benchmark/benchmark.h>

#include "quolla-core/config/settings.hpp"

using namespace quolla::config;

// Only serialization is timed; the default settings are built once before the loop.
static void BM_SettingsWritePretty(benchmark::State& state) {
  Settings s = default_settings();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_settings(s));
}
BENCHMARK(BM_SettingsWritePretty);

static void BM_SettingsRead(benchmark::State& state) {
  // The loop parses the text that the write benchmark produces, made once so that reading alone is
  // timed.
  std::string text = serialize_settings(default_settings());
  for (auto _ : state) benchmark::DoNotOptimize(read_settings_json(text));
}
BENCHMARK(BM_SettingsRead);
