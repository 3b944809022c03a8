// The responder's side of pairing against a computer that speaks the session protocol by hand,
// so that it can send what an engine never would: tags of the wrong length, messages after the
// end.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/crypto/pake.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/session.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;

class RawPeer {
 public:
  // Connects to an engine on loopback and starts a session with it.
  explicit RawPeer(std::uint16_t port) : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {
    auto made = generate_keypair();
    if (!made) throw std::runtime_error(made.error().message);
    auto identity = std::make_shared<const StoredIdentity>(std::move(*made));
    std::promise<std::unique_ptr<net::Connection>> connected;
    asio::co_spawn(io_,
                   net::connect_task({asio::ip::address_v4::loopback(), port}, net::conn_kind::Pair{}, identity,
                                     [&](net::ConnEvent e) {
                                       auto* c = std::get_if<net::Connected>(&e);
                                       connected.set_value(c ? std::move(c->connection) : nullptr);
                                     }),
                   asio::detached);
    auto conn = connected.get_future().get();
    if (!conn) throw std::runtime_error("no connection");
    hash_ = conn->handshake_hash;
    auto [tx, rx] = net::make_unbounded<net::SessionEvent>();
    events_.emplace(std::move(rx));
    session_.emplace(net::start_session(std::move(*conn), 1, 30s, std::move(tx), std::make_shared<net::ByteCounters>()));
  }
  ~RawPeer() {
    session_.reset();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  void send(protocol::PairMsg m) { net::session_send(*session_, protocol::Pairing{std::move(m)}); }

  // The next pairing message within the time-out (other messages are passed over).
  std::optional<protocol::PairMsg> next_pairing(std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto e = events_->try_receive()) {
        auto* m = std::get_if<net::session_event::Message>(&*e);
        if (auto* p = m ? std::get_if<protocol::Pairing>(&m->message) : nullptr) return std::move(p->msg);
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // Asks to pair under `name` and runs the exchange up to the Response, with the code the engine
  // shows and the initiator's tag changed by `tag_of`.
  void respond(EngineFixture& engine, const std::function<crypto::Bytes(crypto::Bytes)>& tag_of,
               const std::string& name = "Raw") {
    send(protocol::Request{name, Os::linux});
    auto challenge = next_pairing();
    ASSERT_TRUE(challenge && std::holds_alternative<protocol::Challenge>(*challenge));
    auto state = engine.poll_state([](const AppState& s) { return s.pairing && s.pairing->code; });
    ASSERT_TRUE(state);
    auto code = pairing::normalize_code(*state->pairing->code);
    auto started = pairing::pake_start(crypto::as_bytes(*code), hash_);
    ASSERT_TRUE(started);
    auto key = pairing::pake_finish(std::move(started->state), std::get<protocol::Challenge>(*challenge).pake);
    ASSERT_TRUE(key);
    auto tag = pairing::confirm_tag(*key, hash_, pairing::role_initiator);
    send(protocol::Response{crypto::Bytes(started->message.begin(), started->message.end()),
                            tag_of(crypto::Bytes(tag.begin(), tag.end()))});
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  crypto::Digest hash_{};
  std::optional<net::Receiver<net::SessionEvent>> events_;
  std::optional<net::SessionHandle> session_;
};

std::function<bool(const AppState&)> at_stage(PairingStage stage) {
  return [stage](const AppState& s) { return s.pairing && s.pairing->stage == stage; };
}

std::optional<std::string> abort_reason(const std::optional<protocol::PairMsg>& m) {
  auto* a = m ? std::get_if<protocol::Abort>(&*m) : nullptr;
  return a ? std::optional(a->reason) : std::nullopt;
}

// The tag is compared whole: one that is only longer or shorter, or differs in its last byte,
// does not match.
TEST(PairingTags, ResponderRejectsAnyTagButTheExactOne) {
  const std::vector<std::pair<const char*, std::function<crypto::Bytes(crypto::Bytes)>>> tags{
      {"one byte more",
       [](crypto::Bytes t) {
         t.push_back(0);
         return t;
       }},
      {"one byte less",
       [](crypto::Bytes t) {
         t.pop_back();
         return t;
       }},
      {"last byte changed",
       [](crypto::Bytes t) {
         t.back() ^= 1;
         return t;
       }},
  };
  for (const auto& [name, tag_of] : tags) {
    EngineFixture b;
    ASSERT_TRUE(b.start());
    RawPeer raw(b.handle().port());
    raw.respond(b, tag_of);
    EXPECT_EQ(abort_reason(raw.next_pairing()), "The code didn't match. Try again with the new code.") << name;
    auto s = b.poll_state(at_stage(PairingStage::failed));
    ASSERT_TRUE(s) << name;
    EXPECT_EQ(s->pairing->error, "The code entered on the other computer didn't match.");
    EXPECT_TRUE(s->peers.empty()) << name;
  }
}

// Once paired, the pairing is over: a late request, response or abort on the same session
// changes nothing.
TEST(PairingTags, SucceededPairingIgnoresLateMessages) {
  EngineFixture b;
  ASSERT_TRUE(b.start());
  RawPeer raw(b.handle().port());
  raw.respond(b, [](crypto::Bytes t) { return t; });
  auto confirm = raw.next_pairing();
  ASSERT_TRUE(confirm && std::holds_alternative<protocol::Confirm>(*confirm));
  ASSERT_TRUE(b.poll_state(at_stage(PairingStage::success)));

  raw.send(protocol::Request{"Raw", Os::linux});
  raw.send(protocol::Response{crypto::Bytes(33, 0x53), crypto::Bytes(32, 0)});
  raw.send(protocol::Abort{"late"});
  raw.send(protocol::Request{"Raw", Os::linux});
  EXPECT_FALSE(raw.next_pairing(300ms)) << "a late request was answered";
  auto s = b.run(b.handle().request_state());
  ASSERT_TRUE(s->pairing);
  EXPECT_EQ(s->pairing->stage, PairingStage::success);
  EXPECT_EQ(s->pairing->error, std::nullopt);
  EXPECT_EQ(s->pairing->peer_name, "Raw");
}

// The name a computer asks to pair under, and the reason it gives up, are one line wherever they
// are shown or kept: the notification, the page and peers.json.
TEST(PairingTexts, NameAndReasonAreKeptAsOneLine) {
  const std::string evil = "Evil\n<a fake log line>\x1b[31mRED\x1b[0m\x07\rEnd";
  const std::string clean = "Evil <a fake log line>[31mRED[0m End";
  EngineFixture b;
  ASSERT_TRUE(b.start());
  {
    RawPeer raw(b.handle().port());
    raw.respond(
        b, [](crypto::Bytes t) { return t; }, evil);
    auto notified = b.wait_for_event([](const UiEvent& e) { return std::holds_alternative<ui::Notify>(e); });
    ASSERT_TRUE(notified);
    EXPECT_EQ(std::get<ui::Notify>(*notified).title, clean + " wants to pair");
    auto paired = b.poll_state(at_stage(PairingStage::success));
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->pairing->peer_name, clean);
    ASSERT_EQ(paired->peers.size(), 1u);
    EXPECT_EQ(paired->peers[0].name, clean);
    const auto stored = test::read_text(config::peers_path(b.data_dir()));
    EXPECT_NE(stored.find("\"name\": \"" + clean + "\""), std::string::npos) << stored;
  }
  // Another engine: this one turns away requests for a second after the last.
  EngineFixture c;
  ASSERT_TRUE(c.start());
  RawPeer raw(c.handle().port());
  raw.send(protocol::Request{"Raw", Os::linux});
  ASSERT_TRUE(raw.next_pairing());
  raw.send(protocol::Abort{"Gave up:\n\x1b[2J\x1b[Hcleared"});
  auto failed = c.poll_state(at_stage(PairingStage::failed));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->pairing->error, "Gave up: [2J[Hcleared");
}

}  // namespace
}  // namespace quolla::engine
