// The Windows engine program (quolla-engine.exe) under wine meets the Linux engine over loopback,
// both with discovery off: the Windows one pairs by the typed address and the code the Linux one
// shows, then text copied on either side is pasted on the other, and a folder with names beyond
// ASCII, a nested folder and a file of a few megabytes goes each way, byte for byte. At the end
// Ctrl+C stops the program cleanly. Its console shows every pairing code and says at once what
// failed.
//
// The Windows build runs this test inside a wine session of its own (scripts/wine-session, which
// sets QUOLLA_WINE) and names its programs in QUOLLA_ENGINE_EXE and QUOLLA_CLIP_TEXT_EXE. Wine's
// null driver keeps the clipboard in its server, so another Windows program (clip_text) plays the
// user's programs copying and pasting there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/settings.hpp"
#include "support/engine_fixture.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::AppState;
using engine::PairingStage;

std::string from_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Wine shows the whole Linux file system as drive Z:.
std::string windows_path(const fs::path& path) {
  std::string out = "Z:" + path.string();
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Asks until the answer holds or the time is up.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// A folder's files and folders by their names below it, each file with its bytes.
std::map<std::string, std::optional<std::string>> tree(const fs::path& root) {
  std::map<std::string, std::optional<std::string>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    auto name = fs::relative(it->path(), root).string();
    out[name] = it->is_directory() ? std::nullopt : std::optional(test::read_text(it->path()));
  }
  return out;
}

// A folder named name in parent: a text file, a nested folder with a 3 MiB file and an empty
// folder, all with names beyond ASCII.
fs::path make_folder(const fs::path& parent, const std::string& name, unsigned seed) {
  const auto top = parent / name;
  fs::create_directories(top / "подпапка" / "vide é");
  test::write_text(top / "Привет.txt", "Grüße, " + name + "\n");
  std::string data(3 << 20, '\0');
  std::mt19937 random(seed);
  for (auto& c : data) c = static_cast<char>(random());
  test::write_text(top / "подпапка" / "données €.bin", data);
  return top;
}

// Starts the engine on the Linux side, without discovery: its device id, none when it didn't start.
std::optional<std::string> start_linux(test::EngineFixture& engine) {
  engine.allow_discovery = false;
  if (!engine.start()) return std::nullopt;
  const auto identity = load_identity(config::identity_path(engine.data_dir()));
  if (!identity) return std::nullopt;
  return identity_device_id(*identity);
}

// The program under wine, with its data directory, its received files and its console output
// in root; commands go to its standard input.
class WindowsEngine {
 public:
  // settings as the program reads them, but for discovery (off), port, save folder and, unless
  // one is given, its name.
  WindowsEngine(const fs::path& root, std::uint16_t port, config::Settings settings = config::default_settings())
      : home_(root / "home"), saved_(root / "received") {
    fs::create_directories(home_);
    settings.general.onboarded = true;
    if (settings.general.device_name.empty()) settings.general.device_name = "Windows";
    settings.network.discovery = false;
    settings.network.port = port;
    settings.files.save_dir = windows_path(saved_);
    // Never a broadcast from this test: the program must read discovery off.
    if (!config::save_settings(config::settings_path(home_), settings) ||
        config::load_settings(config::settings_path(home_)).network.discovery)
      throw std::runtime_error("settings.json not written");
    console_ = root / "console.txt";
    const int out = ::open(console_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in[2];
    if (out < 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the program");
    pid_ = test::spawn({.argv = {from_env("QUOLLA_WINE"), from_env("QUOLLA_ENGINE_EXE")},
                        .env = {{"QUOLLA_HOME", windows_path(home_)}},
                        .in = in[0],
                        .out = out,
                        .err = out});
    ::close(in[0]);
    ::close(out);
    commands_ = in[1];
  }
  ~WindowsEngine() {
    if (commands_ >= 0) ::close(commands_);
    if (pid_ > 0) test::stop_child(pid_);
  }

  void command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(commands_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Interrupts it as Ctrl+C in its console does: its exit status once it has ended.
  std::optional<int> interrupt() {
    ::kill(pid_, SIGINT);
    auto status = test::wait_for_exit(pid_, Clock::now() + 60s);
    if (status) pid_ = -1;
    return status;
  }
  // Today's and any other day's log files together.
  std::string log() const {
    std::string out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config::logs_dir(home_), ec)) out += test::read_text(entry.path());
    return out;
  }
  std::string console() const { return test::read_text(console_); }
  // Both, for a failure's message.
  std::string dump() const { return "console:\n" + console() + "\nlog:\n" + log(); }
  // Where the console's output ends now, for looking at what comes after.
  std::size_t console_end() const { return console().size(); }
  // The first whole line of the console past from that holds text, once there is one; none when
  // none came in time.
  std::optional<std::string> await_line(const std::string& text, std::size_t from, std::chrono::seconds limit = 60s) {
    std::optional<std::string> found;
    eventually(
        [&] {
          const auto out = console();
          for (auto start = std::min(from, out.size()), end = out.find('\n', start); end != std::string::npos;
               start = end + 1, end = out.find('\n', start)) {
            if (auto line = out.substr(start, end - start); line.find(text) != std::string::npos) {
              found = line;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }
  // The port it listens on, once it runs.
  std::optional<std::uint16_t> port() const {
    static const std::regex running("is running, listening on port (\\d+)");
    std::smatch match;
    std::optional<std::uint16_t> out;
    eventually(
        [&] {
          const auto text = log();
          if (!std::regex_search(text, match, running)) return false;
          out = static_cast<std::uint16_t>(std::stoi(match[1]));
          return true;
        },
        120s);
    return out;
  }
  const fs::path& saved() const { return saved_; }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_, saved_, console_;
  pid_t pid_ = -1;
  int commands_ = -1;
};

// The Windows clipboard as another program there sees it.
test::CommandResult clip_text(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {from_env("QUOLLA_WINE"), from_env("QUOLLA_CLIP_TEXT_EXE")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_command(argv, {}, "", true, 60s);
}

TEST(WindowsEngineProgram, PairsWithTheLinuxEngineAndSharesClipboardAndFoldersBothWays) {
  ASSERT_FALSE(from_env("QUOLLA_WINE").empty()) << "run inside scripts/wine-session";
  test::TempDir dir;
  test::EngineFixture linux_engine;
  linux_engine.settings.general.device_name = "Linux";
  linux_engine.settings.files.save_dir = (dir / "linux received").string();
  const auto linux_id = start_linux(linux_engine);
  ASSERT_TRUE(linux_id);

  WindowsEngine windows(dir / "windows", test::free_loopback_port());
  ASSERT_TRUE(eventually([&] { return windows.log().find("is running, listening on port") != std::string::npos; }, 120s))
      << windows.dump();

  // The Windows engine asks by the typed address; the code the Linux one shows is typed there.
  windows.command("connect 127.0.0.1:" + std::to_string(linux_engine.handle().port()));
  auto asked = linux_engine.poll_state(
      [](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::show_code; }, 60s);
  ASSERT_TRUE(asked && asked->pairing->code) << windows.dump();
  windows.command("code " + *asked->pairing->code);
  auto paired = linux_engine.poll_state(test::other_connected, 60s);
  ASSERT_TRUE(paired) << windows.dump();
  const auto* peer = test::other(*paired);
  EXPECT_EQ(peer->name, "Windows");
  EXPECT_EQ(peer->os, Os::windows);
  const std::string windows_id = peer->id;

  // Text copied on Windows is pasted on Linux, and the other way.
  const std::string from_windows = "Grüße aus Windows — ✓";
  ASSERT_EQ(clip_text({"set", from_windows}).status, 0);
  EXPECT_TRUE(eventually([&] { return linux_engine.clipboard->contents().text == from_windows; }, 60s))
      << windows.dump();
  const std::string from_linux = "Привет из Linux — ✓";
  linux_engine.clipboard->copy({.text = from_linux});
  EXPECT_TRUE(eventually(
      [&] {
        auto pasted = clip_text({"get"});
        return pasted.status == 0 && pasted.out == from_linux;
      },
      60s))
      << windows.dump();

  // A folder each way, with everything in it.
  const auto to_windows = make_folder(dir / "linux sends", "résumé", 1);
  linux_engine.handle().send_command(engine::cmd::SendFiles{windows_id, {to_windows.string()}});
  EXPECT_TRUE(eventually([&] { return tree(windows.saved() / "résumé") == tree(to_windows); }, 120s)) << windows.dump();
  const auto to_linux = make_folder(dir / "windows sends", "Ünïcødé ☃", 2);
  windows.command("send " + *linux_id + " " + windows_path(to_linux));
  EXPECT_TRUE(eventually([&] { return tree(dir / "linux received" / "Ünïcødé ☃") == tree(to_linux); }, 120s))
      << windows.dump();

  // Ctrl+C in its console: the engine stops and the program ends with success.
  EXPECT_EQ(windows.interrupt(), 0) << windows.dump();
  EXPECT_NE(windows.log().find("Quolla has stopped"), std::string::npos) << windows.dump();
}

// The code a console line asks to enter ("… enter 123 456 on …"), or none.
std::optional<std::string> code_in(const std::optional<std::string>& line) {
  static const std::regex code("enter (\\d{3} \\d{3}) on");
  std::smatch match;
  if (!line || !std::regex_search(*line, match, code)) return std::nullopt;
  return match[1].str();
}

// The same code with its last digit changed.
std::string wrong(std::string code) {
  code.back() = static_cast<char>('0' + (code.back() - '0' + 1) % 10);
  return code;
}

// Without the page, the console is where a person sees every code and every outcome, at once:
// with notifications off, and with every pairing request however soon after the last.
TEST(WindowsEngineProgram, ShowsEveryCodeAndEachFailureAtOnce) {
  ASSERT_FALSE(from_env("QUOLLA_WINE").empty()) << "run inside scripts/wine-session";
  test::TempDir dir;
  test::EngineFixture linux_engine;
  linux_engine.settings.general.device_name = "Linux";
  const auto linux_id = start_linux(linux_engine);
  ASSERT_TRUE(linux_id);
  auto settings = config::default_settings();
  settings.general.notifications = false;
  // Slow enough for the other side to cut a transfer off.
  settings.files.bandwidth_limit_mbps = 1;
  WindowsEngine windows(dir / "windows", test::free_loopback_port(), std::move(settings));
  const auto windows_port = windows.port();
  ASSERT_TRUE(windows_port) << windows.dump();
  const auto linux_address = "127.0.0.1:" + std::to_string(linux_engine.handle().port());

  // Each mistake is answered while the program runs on.
  windows.command("hello");
  EXPECT_TRUE(windows.await_line("commands: connect <address>", 0)) << windows.dump();
  windows.command("code 123456");
  EXPECT_TRUE(windows.await_line("No pairing is waiting for a code.", 0)) << windows.dump();
  const auto nowhere = "127.0.0.1:" + std::to_string(test::free_loopback_port());
  windows.command("connect " + nowhere);
  EXPECT_TRUE(windows.await_line("Pairing with " + nowhere + " failed: Couldn't reach that computer", 0))
      << windows.dump();

  // Pairing from here: a code that isn't six digits, as often as it is typed, then a wrong one.
  auto mark = windows.console_end();
  windows.command("connect " + linux_address);
  auto shown = linux_engine.poll_state(
      [](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::show_code; }, 60s);
  ASSERT_TRUE(shown && shown->pairing->code) << windows.dump();
  ASSERT_TRUE(windows.await_line("Linux shows a code: type code", mark)) << windows.dump();
  for (int i = 0; i < 2; ++i) {
    mark = windows.console_end();
    windows.command("code 12");
    EXPECT_TRUE(windows.await_line("Enter all six digits.", mark)) << windows.dump();
  }
  windows.command("code " + wrong(*shown->pairing->code));
  EXPECT_TRUE(windows.await_line("Pairing with Linux failed: The code didn't match.", mark)) << windows.dump();

  // Pairing from there: each request's code, the first with notifications off and the second
  // 2 s after a wrong code, when the desktop would not be told again.
  auto ask_windows = [&](std::size_t from) {
    linux_engine.handle().send_command(engine::cmd::ConnectAddress{"127.0.0.1:" + std::to_string(*windows_port)});
    auto code = code_in(windows.await_line("Linux wants to pair: enter ", from));
    EXPECT_TRUE(linux_engine.poll_state(
        [](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::enter_code; }, 60s));
    return code;
  };
  mark = windows.console_end();
  const auto first = ask_windows(mark);
  ASSERT_TRUE(first) << windows.dump();
  linux_engine.handle().send_command(engine::cmd::PairSubmit{wrong(*first)});
  ASSERT_TRUE(windows.await_line("Pairing with Linux failed: The code entered on the other computer didn't match.", mark))
      << windows.dump();
  const auto refused_at = Clock::now();
  mark = windows.console_end();
  std::this_thread::sleep_until(refused_at + 2s);
  const auto second = ask_windows(mark);
  ASSERT_TRUE(second) << windows.dump();
  linux_engine.handle().send_command(engine::cmd::PairSubmit{*second});
  ASSERT_TRUE(linux_engine.poll_state(test::other_connected, 60s)) << windows.dump();

  // Sending what isn't there, and what the other side cuts off.
  mark = windows.console_end();
  windows.command("send " + *linux_id + " " + windows_path(dir / "missing.txt"));
  EXPECT_TRUE(windows.await_line("Sending \u201cmissing.txt\u201d to Linux failed: ", mark)) << windows.dump();
  std::string data(4 << 20, '\0');
  test::write_text(dir / "big.bin", data);
  windows.command("send " + *linux_id + " " + windows_path(dir / "big.bin"));
  auto under_way = [](const engine::TransferView& t) {
    return t.state == engine::TransferState::active && t.done_bytes > 0;
  };
  auto arriving = linux_engine.poll_state(
      [&](const AppState& s) { return std::any_of(s.transfers.begin(), s.transfers.end(), under_way); }, 60s);
  ASSERT_TRUE(arriving) << windows.dump();
  linux_engine.handle().send_command(
      engine::cmd::CancelTransfer{std::find_if(arriving->transfers.begin(), arriving->transfers.end(), under_way)->id});
  EXPECT_TRUE(windows.await_line("Sending \u201cbig.bin\u201d to Linux was cancelled", mark)) << windows.dump();

  // Wine's null driver makes no windows: the log says that the session's end goes unheard.
  EXPECT_NE(windows.log().find("no window to hear the session end"), std::string::npos) << windows.dump();
  EXPECT_EQ(windows.interrupt(), 0) << windows.dump();
}

// Whether text is lines of text only: no control character but the line ends ("\r\n" where the
// C runtime writes a file in text mode).
bool only_lines(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) || c == 0x7F)
      return false;
  }
  return true;
}

// Two computers whose names hold a line break, escape sequences, a bell and a carriage return
// pair, and the Linux one refuses a file with a reason of the same kind: each is one line on the
// program's console, in both computers' peers.json and in the program's log. Standard error is a
// file here, with no console to show colours: the log's lines reach it without colour codes.
TEST(WindowsEngineProgram, ShowsPeersTextsAsOneLineAndNoEscapeCodes) {
  ASSERT_FALSE(from_env("QUOLLA_WINE").empty()) << "run inside scripts/wine-session";
  const std::string evil = "Evil\n<a fake log line>\x1b[31mRED\x1b[0m\x07\rEnd";
  const std::string clean = "Evil <a fake log line>[31mRED[0m End";
  test::TempDir dir;
  test::EngineFixture linux_engine;
  linux_engine.settings.general.device_name = evil;
  // A receive folder below a file: the refusal of what is sent names it, with what it holds.
  test::write_text(dir / "file", "");
  linux_engine.settings.files.save_dir = (dir / "file" / ("in" + evil)).string();
  const auto linux_id = start_linux(linux_engine);
  ASSERT_TRUE(linux_id);
  auto settings = config::default_settings();
  settings.general.device_name = evil;
  WindowsEngine windows(dir / "windows", test::free_loopback_port(), std::move(settings));
  ASSERT_TRUE(windows.port()) << windows.dump();

  windows.command("connect 127.0.0.1:" + std::to_string(linux_engine.handle().port()));
  auto asked = linux_engine.poll_state(
      [](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::show_code; }, 60s);
  ASSERT_TRUE(asked && asked->pairing->code) << windows.dump();
  EXPECT_EQ(asked->pairing->peer_name, clean);
  auto prompt = windows.await_line(" shows a code: type code and its six digits.", 0);
  ASSERT_TRUE(prompt) << windows.dump();
  if (prompt->ends_with('\r')) prompt->pop_back();
  EXPECT_EQ(*prompt, clean + " shows a code: type code and its six digits.");
  windows.command("code " + *asked->pairing->code);
  auto paired = linux_engine.poll_state(test::other_connected, 60s);
  ASSERT_TRUE(paired) << windows.dump();
  EXPECT_EQ(test::other(*paired)->name, clean);

  const std::string kept = "\"name\": \"" + clean + "\"";
  for (const auto& peers : {config::peers_path(linux_engine.data_dir()), windows.home() / "peers.json"}) {
    SCOPED_TRACE(peers);
    std::string stored;
    EXPECT_TRUE(eventually(
        [&] {
          stored = test::read_text(peers);
          return stored.find(kept) != std::string::npos;
        },
        10s))
        << stored;
    EXPECT_EQ(stored.find("\\u00"), std::string::npos) << stored;
  }

  test::write_text(dir / "note.txt", "hello");
  const auto mark = windows.console_end();
  windows.command("send " + *linux_id + " " + windows_path(dir / "note.txt"));
  const auto refused = windows.await_line("Sending \u201cnote.txt\u201d to " + clean + " failed: Couldn't save to ",
                                          mark);
  ASSERT_TRUE(refused) << windows.dump();
  EXPECT_NE(refused->find("in" + clean + ": "), std::string::npos) << *refused;

  EXPECT_EQ(windows.interrupt(), 0) << windows.dump();
  const auto console = windows.console();
  EXPECT_NE(console.find(" INFO quolla_app: Quolla "), std::string::npos) << console;
  EXPECT_TRUE(only_lines(console)) << console;
  EXPECT_TRUE(only_lines(windows.log())) << windows.log();
}

}  // namespace
}  // namespace quolla
