// Attacks on an engine, measured from outside it: the engine runs in a child process of its own,
// whose peak resident memory this process reads from /proc while the attack runs, and which asks
// its own engine for its state every 50 ms and reports the slowest answer. A paired computer
// sends offers (names thousands of levels deep, megabytes of names, or the largest a sender
// makes) or floods renames and arrangements; strangers fill the handshake door, take the places of
// unpaired computers or guess codes. During the attacks on places and codes a newcomer, an engine
// of this process at an address no attacker uses, asks to pair and types the code shown.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "engine/attackers.hpp"
#include "engine/raw_peer.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/log.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"

namespace {

using namespace quolla;
using namespace std::chrono_literals;
using protocol::OfferFile;

constexpr auto kAttackTime = 5s;
constexpr const char* kNewcomer = "Newcomer";

protocol::Offer offer(std::uint64_t id, std::vector<OfferFile> files) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return {id, protocol::TransferKind::files, std::move(files), total};
}

// One name `levels` folders deep.
protocol::Offer deep_offer(std::uint64_t id, int levels) {
  std::string deep;
  for (int i = 0; i < levels; ++i) deep += "a/";
  return offer(id, {{deep + "x", 1, 0, false}});
}

// `entries` files whose names take `bytes` in all, each in a folder of its own.
protocol::Offer wide_offer(std::uint64_t id, std::size_t entries, std::size_t bytes) {
  std::vector<OfferFile> files(entries, OfferFile{"", 1, 0, false});
  const std::size_t each = bytes / entries;
  for (std::size_t i = 0; i < entries; ++i) {
    files[i].path = std::to_string(i) + "/";
    files[i].path.resize(each, 'n');
  }
  return offer(id, std::move(files));
}

std::uint64_t status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  return 0;
}

// The engine's side, in the child: serves until its stdin pipe closes, then writes the slowest
// state answer in microseconds to its result pipe. The code it shows the newcomer goes to
// code_out.
[[noreturn]] void run_engine(const crypto::PublicKey& attacker, int port_out, int stop_in, int code_out) {
  log::set_filter("off");
  test::EngineFixture engine;
  engine.allow_discovery = false;
  engine.settings.files.auto_accept = false;
  engine.settings.general.notifications = false;
  engine.trust(attacker, "Mallory", std::nullopt);
  if (!engine.start()) _exit(1);
  const std::uint16_t port = engine.handle().port();
  (void)!write(port_out, &port, sizeof port);
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    char c;
    while (read(stop_in, &c, 1) > 0) {
    }
    stop = true;
  });
  std::int64_t slowest = 0;
  std::string told;
  while (!stop) {
    const auto asked = std::chrono::steady_clock::now();
    auto state = engine.run(engine.handle().request_state());
    slowest = std::max<std::int64_t>(
        slowest,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked).count());
    if (state && state->pairing && state->pairing->peer_name == kNewcomer && state->pairing->code &&
        *state->pairing->code != told) {
      told = *state->pairing->code;
      (void)!write(code_out, told.data(), told.size());
    }
    std::this_thread::sleep_for(50ms);
  }
  (void)!write(port_out, &slowest, sizeof slowest);
  waiter.join();
  _exit(0);
}

// The code the engine shows the newcomer, from the child; none within the time limit.
std::optional<std::string> shown_code(int code_in, std::chrono::milliseconds limit) {
  pollfd p{code_in, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  char code[64];
  const auto n = read(code_in, code, sizeof code);
  if (n <= 0) return std::nullopt;
  return std::string(code, static_cast<std::size_t>(n));
}

struct Newcomer {
  std::optional<double> paired_in;  // seconds from the first attempt; none when it did not pair
  int attempts = 0;
};

// A computer at 127.0.0.1 (no attacker's address) asks the engine at the port to pair and types
// the code it shows; told that the engine is busy, it asks again 2 s later, as its user would,
// for up to a minute.
Newcomer newcomer_pairs(std::uint16_t port, int code_in) {
  Newcomer out;
  test::EngineFixture a;
  a.allow_discovery = false;
  a.settings.general.device_name = kNewcomer;
  if (!a.start()) return out;
  const auto began = std::chrono::steady_clock::now();
  auto failed = [&](const engine::AppState& s) { return s.pairing && s.pairing->error.has_value(); };
  while (std::chrono::steady_clock::now() - began < 60s) {
    if (out.attempts++ > 0) std::this_thread::sleep_for(2s);
    a.handle().send_command(engine::cmd::ConnectAddress{"127.0.0.1:" + std::to_string(port)});
    auto asked = a.poll_state([&](const engine::AppState& s) {
      return failed(s) || (s.pairing && s.pairing->stage == engine::PairingStage::enter_code);
    });
    if (!asked || failed(*asked)) continue;
    auto code = shown_code(code_in, 10s);
    if (!code) continue;
    a.handle().send_command(engine::cmd::PairSubmit{*code});
    auto ended = a.poll_state([&](const engine::AppState& s) {
      return failed(s) || (s.pairing && s.pairing->stage == engine::PairingStage::success);
    });
    if (ended && !failed(*ended)) {
      out.paired_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      break;
    }
  }
  return out;
}

// An attack: set up against the engine at the port, run meanwhile() while it lasts, then end.
// The attacker's identity is one the engine trusts.
using AttackFn =
    std::function<void(std::uint16_t port, const StoredIdentity& mallory, const std::function<void()>& meanwhile)>;

// Runs one attack against a fresh engine process for kAttackTime; with newcomer, a computer pairs
// once it is in place (and it lasts until the newcomer is done).
void attack(benchmark::State& state, const AttackFn& run, bool newcomer) {
  for (auto _ : state) {
    auto identity = generate_keypair();
    int to_parent[2], to_child[2], codes[2];
    if (!identity || pipe(to_parent) != 0 || pipe(to_child) != 0 || pipe(codes) != 0)
      return state.SkipWithError("setup failed");
    const pid_t child = fork();
    if (child == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      close(codes[0]);
      run_engine(identity->public_key, to_parent[1], to_child[0], codes[1]);
    }
    close(to_parent[1]);
    close(to_child[0]);
    close(codes[1]);
    std::uint16_t port = 0;
    if (read(to_parent[0], &port, sizeof port) != sizeof port) return state.SkipWithError("engine did not start");
    const auto before = status_kib(child, "VmRSS");
    Newcomer arrived;
    run(port, *identity, [&] {
      const auto began = std::chrono::steady_clock::now();
      if (newcomer) {
        std::this_thread::sleep_for(kAttackTime / 2);  // the attack in place
        arrived = newcomer_pairs(port, codes[0]);
      }
      std::this_thread::sleep_until(began + kAttackTime);
    });
    const auto peak = status_kib(child, "VmHWM");
    const auto after = status_kib(child, "VmRSS");
    close(to_child[1]);
    std::int64_t slowest = -1;
    (void)!read(to_parent[0], &slowest, sizeof slowest);
    waitpid(child, nullptr, 0);
    close(to_parent[0]);
    close(codes[0]);
    state.counters["rss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024;
    state.counters["rss_after_mb"] = static_cast<double>(after) / 1024;
    state.counters["slowest_state_ms"] = static_cast<double>(slowest) / 1000;
    if (newcomer) {
      state.counters["newcomer_paired_s"] = arrived.paired_in ? *arrived.paired_in : -1;
      state.counters["newcomer_attempts"] = arrived.attempts;
    }
  }
}

// `count` offers made by make(id), each sent once the engine answered the one before (or after
// a while), so that the attacker's own copies do not pile up in this process.
AttackFn offers(std::function<protocol::Offer(std::uint64_t)> make, int count) {
  return [=](std::uint16_t port, const StoredIdentity& mallory, const std::function<void()>&) {
    test::RawPeer peer(std::make_shared<const StoredIdentity>(mallory));
    if (!peer.connect(port)) return;
    peer.send(test::hello_from(peer, "Mallory"));
    for (int i = 0; i < count; ++i) {
      peer.send_bulk(make(100 + i));
      (void)peer.next(
          [&](const protocol::WireMsg& m) {
            auto* c = std::get_if<protocol::Cancel>(&m);
            return c && c->id == static_cast<std::uint64_t>(100 + i);
          },
          2s);
    }
    std::this_thread::sleep_for(1500ms);  // past the tick that gives memory back
  };
}

// Runs step(i) on a thread of its own, again and again, until meanwhile() returns.
void repeat_during(const std::function<void()>& meanwhile, const std::function<void(std::uint64_t)>& step) {
  std::atomic<bool> stop{false};
  std::thread attacker([&] {
    for (std::uint64_t i = 0; !stop; ++i) step(i);
  });
  meanwhile();
  stop = true;
  attacker.join();
}

void DeepName(benchmark::State& state) {
  attack(state, offers([](std::uint64_t id) { return deep_offer(id, 8000); }, 20), false);
}
BENCHMARK(DeepName)->Iterations(1)->Unit(benchmark::kMillisecond);

// 27 MB of names in 200,000 entries, sixteen times.
void ManyNameBytes(benchmark::State& state) {
  attack(state, offers([](std::uint64_t id) { return wide_offer(id, 200'000, 27'000'000); }, 16), false);
}
BENCHMARK(ManyNameBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// 87 MB of names in 200,000 entries, six times.
void HugeNames(benchmark::State& state) {
  attack(state, offers([](std::uint64_t id) { return wide_offer(id, 200'000, 87'000'000); }, 6), false);
}
BENCHMARK(HugeNames)->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest offer a sender makes, 16 times: some wait, the rest are refused.
void LargestOffers(benchmark::State& state) {
  attack(state, offers([](std::uint64_t id) { return wide_offer(id, 200'000, (16 << 20) - 1000); }, 16), false);
}
BENCHMARK(LargestOffers)->Iterations(1)->Unit(benchmark::kMillisecond);

// A paired computer renames itself and sends arrangements that leave this computer out, in full
// frames, as fast as TCP takes them.
void LayoutFlood(benchmark::State& state) {
  attack(
      state,
      [](std::uint16_t port, const StoredIdentity& mallory, const std::function<void()>& meanwhile) {
        auto identity = std::make_shared<const StoredIdentity>(mallory);
        const std::string id = identity_device_id(mallory);
        test::Flooder flood(port, identity);
        protocol::Hello hello;
        hello.id = id;
        hello.name = "Mallory";
        hello.version = "1.0.0";
        flood.send(test::batch_of(std::move(hello)));
        flood.start([&](std::uint64_t i) {
          if (i % 2 == 0) return test::batch_of_copies(protocol::Rename{"Mallory " + std::to_string(i)});
          Layout l;
          l.rev = 1000 + i;
          l.author = id;
          return test::batch_of_copies(protocol::LayoutUpdate{std::move(l)});
        });
        meanwhile();
        flood.stop();
      },
      false);
}
BENCHMARK(LayoutFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

// Unpaired computers from one address (127.0.0.10) open sessions without pause, sixteen held open
// at a time, while the newcomer pairs.
void UnpairedSessions(benchmark::State& state) {
  attack(
      state,
      [](std::uint16_t port, const StoredIdentity&, const std::function<void()>& meanwhile) {
        std::deque<std::unique_ptr<test::RawPeer>> held;
        repeat_during(meanwhile, [&](std::uint64_t) {
          held.push_back(std::make_unique<test::RawPeer>());
          (void)held.back()->connect_from(test::loopback_address(10), port);
          if (held.size() > 16) held.pop_front();
        });
      },
      true);
}
BENCHMARK(UnpairedSessions)->Iterations(1)->Unit(benchmark::kMillisecond);

// Handshakes that send a first message (32 bytes) and go no further, from eight addresses
// (127.0.0.20..27) in turn, a new one every 5 ms, the newest 128 held open, while the newcomer pairs.
void HandshakeDoor(benchmark::State& state) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < 1024) {
    r.rlim_cur = std::min<rlim_t>(1024, r.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  attack(
      state,
      [](std::uint16_t port, const StoredIdentity&, const std::function<void()>& meanwhile) {
        asio::io_context io;
        std::deque<asio::ip::tcp::socket> held;
        repeat_during(meanwhile, [&](std::uint64_t i) {
          try {
            held.push_back(test::spoken_from(io, test::loopback_address(20 + i % 8), port));
          } catch (const std::exception&) {
          }
          if (held.size() > 128) held.pop_front();
          std::this_thread::sleep_for(5ms);
        });
      },
      true);
}
BENCHMARK(HandshakeDoor)->Iterations(1)->Unit(benchmark::kMillisecond);

// Strangers at four addresses (127.0.0.30..33) ask to pair and answer every challenge with a
// made-up message, each as soon as its last attempt ended, while the newcomer pairs.
void WrongCodes(benchmark::State& state) {
  attack(
      state,
      [](std::uint16_t port, const StoredIdentity&, const std::function<void()>& meanwhile) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> guessers;
        for (unsigned a = 0; a < 4; ++a)
          guessers.emplace_back([&, a] {
            while (!stop) {
              test::RawPeer stranger;
              if (!stranger.connect_from(test::loopback_address(30 + a), port)) continue;
              stranger.send(protocol::Pairing{protocol::Request{"Guesser", Os::linux}});
              auto answer = stranger.next_of<protocol::Pairing>(2s);
              if (!answer || !std::holds_alternative<protocol::Challenge>(answer->msg)) continue;
              crypto::Bytes made_up(32);
              (void)crypto::random_bytes(made_up);
              stranger.send(protocol::Pairing{protocol::Response{made_up, made_up}});
              (void)stranger.closed(2s);
            }
          });
        meanwhile();
        stop = true;
        for (auto& g : guessers) g.join();
      },
      true);
}
BENCHMARK(WrongCodes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
