// The send and receive workers against each other, and the receive worker fed by hand.
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "files/rig.hpp"
#include "quolla-core/files/offer.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quolla::files::test {
namespace {

namespace fs = std::filesystem;
using protocol::OfferFile;
using quolla::test::TempDir;
using quolla::test::write_text;
using namespace std::chrono_literals;

// Builds a tree with an empty folder, an empty file, a file ending in a short chunk, a 200 MB file
// and a loose top-level file. It sends them through both workers, then checks every entry's
// content and modification time.
TEST(Workers, TreeArrivesByteForByteWithItsTimes) {
  Folders f;
  // `utf8_path` turns the UTF-8 text into a path, so the non-ASCII names reach the disk as
  // written.
  const auto root = f.src / sys::utf8_path("Fotos äöü");
  fs::create_directories(root / "leer");
  fs::create_directories(root / "a" / "b");
  write_text(root / "leer.txt", "");
  // 3 * kChunkSize + 17 needs four chunks, the last holding only 17 bytes, which checks that a
  // final partial chunk is written.
  write_pattern(root / "a" / "b" / "c.bin", 3 * kChunkSize + 17, 2);
  write_pattern(root / sys::utf8_path("groß.bin"), 200'000'000, 3);
  write_text(f.src / sys::utf8_path("日本語.txt"), "こんにちは");
  // Files inside the folder get kTime + 7 while the loose file keeps kTime. A receiver that
  // stamped one time on everything would fail the check at 155.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) set_mtime(e.path(), kTime + 7);
  set_mtime(f.src / sys::utf8_path("日本語.txt"), kTime);

  Rig rig;
  auto manifest = manifest_of({root, f.src / sys::utf8_path("日本語.txt")});
  auto out = rig.transfer(manifest, Rig::plan(manifest.files, f.dst));
  ASSERT_TRUE(out.sent.done()) << out.sent.ending();
  ASSERT_TRUE(out.received.done()) << out.received.ending();
  // `saved` lists only the two top-level paths, in offer order, not each file beneath them.
  EXPECT_EQ(out.received.saved(),
            (std::vector<fs::path>{f.dst / sys::utf8_path("Fotos äöü"), f.dst / sys::utf8_path("日本語.txt")}));

  // `manifest.files` and `manifest.sources` run in parallel: `sources[i]` is the on-disk origin of
  // `files[i]`.
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const auto& entry = manifest.files[i];
    const auto target = f.dst / sys::utf8_path(entry.path);
    SCOPED_TRACE(entry.path);
    if (entry.is_dir) {
      EXPECT_TRUE(fs::is_directory(target));
      continue;
    }
    EXPECT_TRUE(same_content(manifest.sources[i], target));
    EXPECT_EQ(mtime(target), entry.modified);
  }
  // The empty folder "leer" must exist even though no data ever arrives for it.
  EXPECT_TRUE(fs::is_empty(f.dst / sys::utf8_path("Fotos äöü") / "leer"));
  EXPECT_TRUE(partial_files(f.dst).empty());

  // Progress counts every byte and names the file; the last report names none.
  const auto& last = std::get<worker_event::Progress>(out.received.all[out.received.all.size() - 2]);
  // The last Progress sits just before the final event. Its total is 200,000,000 + (3 * kChunkSize
  // + 17) + 15, where 15 is the five three-byte UTF-8 characters of "こんにちは" and leer.txt adds 0.
  EXPECT_EQ(last.bytes, 200'000'000u + 3 * kChunkSize + 17 + 15);
  EXPECT_FALSE(last.current_file);
}

// Names a peer offers and what becomes of them: refused before anything is written, or written
// inside the receive folder under their clean name.
TEST(Workers, OfferedNamesStayInsideTheReceiveFolder) {
  struct Case {
    std::string name;
    OfferCheck check;
    std::string lands;  // under the receive folder, when accepted
  };
  std::string wide;  // 78 characters, 234 bytes
  for (int i = 0; i < 78; ++i) wide += "\xE6\x97\xA5";
  // Names with ".." components are refused. Absolute and drive-letter names become relative ("C:"
  // becomes "C_"), reserved device names gain a leading underscore, and trailing dots and spaces
  // are dropped. ASCII names too long are cut to 200 bytes, while the wide name keeps its first 77
  // whole characters (231 bytes).
  const std::vector<Case> cases{
      {"../escape.txt", OfferCheck::unsafe_names, ""},
      {"a/../../escape.txt", OfferCheck::unsafe_names, ""},
      {"..\\escape.txt", OfferCheck::unsafe_names, ""},
      {"/etc/passwd", OfferCheck::ok, "etc/passwd"},
      {"C:\\Windows\\win.ini", OfferCheck::ok, "C_/Windows/win.ini"},
      {"con.txt", OfferCheck::ok, "_con.txt"},
      {"LPT9", OfferCheck::ok, "_LPT9"},
      {"nul .tar.gz", OfferCheck::ok, "_nul .tar.gz"},
      {"trailing. . ", OfferCheck::ok, "trailing"},
      {std::string(300, 'a'), OfferCheck::ok, std::string(200, 'a')},
      {std::string(kMaxNameBytes + 1, 'a'), OfferCheck::ok, std::string(200, 'a')},
      {wide, OfferCheck::ok, wide.substr(0, 77 * 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    // One 3-byte file, so the three bytes fed at 201 complete it exactly.
    std::vector<OfferFile> files{{c.name, 3, kTime, false}};
    // A refused name must also fail at `target_paths`, with the name quoted in the message.
    ASSERT_EQ(read_offer(files, 3).check, c.check);
    if (c.check != OfferCheck::ok) {
      EXPECT_EQ(target_paths(files, f.dst, ConflictPolicy::rename).error().message,
                "unsafe path in transfer: " + c.name);
      continue;
    }
    Rig rig;
    auto events = rig.receive(Rig::plan(files, f.dst), {receive_item::Data{0, {'a', 'b', 'c'}}, receive_item::End{}});
    ASSERT_TRUE(events.done()) << events.ending();
    // `c.lands` is the cleaned relative name, so this also proves the file landed under the
    // receive folder.
    EXPECT_EQ(quolla::test::read_text(f.dst / sys::utf8_path(c.lands)), "abc");
  }
}

// Links planted in the receive folder, before the targets are chosen or after: nothing is ever
// written through them.
TEST(Workers, LinksInTheReceiveFolderAreNeverFollowed) {
#ifdef _WIN32
  const std::string kLinkRefused = os_error(1921).message;  // ERROR_CANT_RESOLVE_FILENAME
#else
  // The text the POSIX system gives when a path runs through a link where a folder is needed.
  const std::string kLinkRefused = "Not a directory (os error 20)";
#endif
  struct Case {
    std::string link;  // its name in the receive folder; it points into "outside"
    bool planted_after_targets;
    ConflictPolicy policy;
    std::string lands;   // where the file ends up, or
    std::string ending;  // the failure
  };
  // Rows: a folder link "Photos" into outside. With rename the file lands in "Photos (2)" whether
  // the link was planted before or after the plan. With skip nothing is written, and with
  // overwrite the receive fails. A file link "notes.txt" to victim is replaced by a fresh file, or
  // renamed when planted late. A link under the partial name still lets notes.txt land.
  const std::vector<Case> cases{
      {"Photos", false, ConflictPolicy::rename, "Photos (2)/a.jpg", ""},
      {"Photos", true, ConflictPolicy::rename, "Photos (2)/a.jpg", ""},
      {"Photos", true, ConflictPolicy::skip, "", ""},
      {"Photos", false, ConflictPolicy::overwrite, "", kLinkRefused},
      {"notes.txt", false, ConflictPolicy::overwrite, "notes.txt", ""},
      {"notes.txt", true, ConflictPolicy::rename, "notes (2).txt", ""},
      {"notes.txt.quollapart", false, ConflictPolicy::rename, "notes.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link + (c.planted_after_targets ? " after" : " before"));
    Folders f;
    write_text(f.outside / "victim", "keep");
    fs::create_directory(f.outside / "a.jpg");  // so that a write through the link would land
    const bool folder = c.link == "Photos";
    const std::vector<OfferFile> files = folder ? std::vector<OfferFile>{{"Photos", 0, kTime, true},
                                                                         {"Photos/a.jpg", 3, kTime, false}}
                                                : std::vector<OfferFile>{{"notes.txt", 3, kTime, false}};
    // `make_link` reports failure where links can't be made. Folder rows point at outside itself,
    // file rows at victim.
    auto plant = [&] { return quolla::test::make_link(folder ? f.outside : f.outside / "victim", f.dst / c.link); };
    // Planting before `Rig::plan` tests how targets are chosen, and planting after it tests the
    // write itself. Both paths must refuse to follow the link.
    if (!c.planted_after_targets && !plant()) GTEST_SKIP() << "this system makes no links";
    auto plan = Rig::plan(files, f.dst, c.policy);
    if (c.planted_after_targets && !plant()) GTEST_SKIP() << "this system makes no links";
    Rig rig;
    // `files.size() - 1` is the last entry, which in both lists is the only file (Photos/a.jpg or
    // notes.txt).
    auto events = rig.receive(std::move(plan), {receive_item::Data{std::uint32_t(files.size() - 1), {'n', 'e', 'w'}},
                                                receive_item::End{}});
    EXPECT_EQ(events.ending(), c.ending);
    if (!c.lands.empty()) {
      EXPECT_EQ(quolla::test::read_text(f.dst / c.lands), "new");
    }
    // Outside must hold exactly its two original entries, with victim unchanged and a.jpg still
    // empty, so no row wrote through a link.
    EXPECT_EQ(quolla::test::read_text(f.outside / "victim"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.outside), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_empty(f.outside / "a.jpg"));
    // A link under a partial file's name is not the receive's to remove; nothing else is left.
    auto left = partial_files(f.dst);
    // The planted link may carry a partial file's name. It is removed from the list so only
    // leftovers of the receive itself count.
    std::erase(left, f.dst / c.link);
    EXPECT_TRUE(left.empty());
  }
}

// Stopping after any number of chunks, by a cancel or by the feed closing, leaves finished files
// whole and nothing else: no partial file, no name held for a file that never arrived.
TEST(Workers, CancellingAtAnyChunkLeavesNothingPartial) {
  // Chunk counts: three.bin needs 3 chunks, two.bin 2, one.txt 1 and empty.txt none, which gives
  // the 6 at 271.
  Folders f;
  fs::create_directories(f.src / "dir" / "sub");
  write_pattern(f.src / "dir" / "sub" / "three.bin", 2 * kChunkSize + 5);
  write_pattern(f.src / "two.bin", 2 * kChunkSize, 4);
  write_text(f.src / "dir" / "one.txt", "1");
  write_text(f.src / "empty.txt", "");
  auto manifest = manifest_of({f.src / "dir", f.src / "two.bin", f.src / "empty.txt"});
  const int chunks = 3 + 2 + 1;
  // Runs from 0 through all 6 chunks, seven runs in all, each into a freshly emptied receive
  // folder.
  for (int after = 0; after <= chunks; ++after) {
    SCOPED_TRACE(after);
    fs::remove_all(f.dst);
    fs::create_directory(f.dst);
    Rig rig;
    int seen = 0;
    // The filter passes the first `after` wire messages. Every run, including `after` equal to 6,
    // is expected to end "cancelled".
    auto out = rig.transfer(manifest, Rig::plan(manifest.files, f.dst),
                            [&](const protocol::WireMsg&) { return seen++ < after; });
    EXPECT_EQ(out.received.ending(), "cancelled");
    EXPECT_TRUE(partial_files(f.dst).empty());
    for (const auto& e : fs::recursive_directory_iterator(f.dst)) {
      if (!e.is_regular_file()) continue;
      auto rel = e.path().lexically_relative(f.dst);
      // Received files under "dir" map back to the same relative path in src, and top-level ones
      // by filename. Any regular file left must equal its source, so only whole files survive.
      auto source = rel.begin()->string() == "dir" ? f.src / rel : f.src / rel.filename();
      EXPECT_TRUE(same_content(source, e.path())) << rel;
    }
  }
}

// A transfer that cannot fit in the space left fails before it writes anything, with the
// system's own words for a full disk.
TEST(Workers, ATransferLargerThanTheSpaceLeftFailsAtOnce) {
  Folders f;
  Rig rig;
  // An offer of 2^62 bytes with no items fed: the receive must fail from the offer alone, leaving
  // the folder empty (302).
  auto events = rig.receive(Rig::plan({{"big.bin", std::uint64_t{1} << 62, kTime, false}}, f.dst), {});
#ifdef _WIN32
  EXPECT_EQ(events.ending(), os_error(112).message);  // ERROR_DISK_FULL
#else
  // The text of the POSIX out-of-space error.
  EXPECT_EQ(events.ending(), "No space left on device (os error 28)");
#endif
  EXPECT_TRUE(fs::is_empty(f.dst));
}

// Two transfers that were given the same targets never share a file or a partial file: the one
// that comes second takes the next free name.
TEST(Workers, TwoTransfersAtOnceTakeTheirOwnNames) {
  Folders f;
  const std::vector<OfferFile> files{{"report.pdf", 3, kTime, false}, {"Photos/a.jpg", 3, kTime, false}};
  // Both plans are made before either receive writes, so they pick identical targets (312). Only
  // the ids 1 and 2 differ.
  auto first = Rig::plan(files, f.dst, ConflictPolicy::rename, 1);
  auto second = Rig::plan(files, f.dst, ConflictPolicy::rename, 2);
  ASSERT_EQ(first.targets, second.targets);
  Rig rig;
  auto [tx1, rx1] = net::make_unbounded<WorkerEvent>();
  auto [tx2, rx2] = net::make_unbounded<WorkerEvent>();
  auto feed1 = rig.start_receive(std::move(first), std::move(tx1));
  auto feed2 = rig.start_receive(std::move(second), std::move(tx2));
  // Polls up to 5000 times at 1 ms, about five seconds, for a file another thread creates.
  auto appears = [](const fs::path& p) {
    for (int i = 0; i < 5000 && !fs::exists(p); ++i) std::this_thread::sleep_for(1ms);
    return fs::exists(p);
  };
  using receive_item::Data;
  feed1.push(Data{0, {'1', '1'}});
  // Waiting for the first partial file before feeding the second makes the first hold report.pdf,
  // so the second must move to "report (2).pdf".
  ASSERT_TRUE(appears(f.dst / "report.pdf.quollapart"));
  feed2.push(Data{0, {'2', '2'}});
  ASSERT_TRUE(appears(f.dst / "report (2).pdf.quollapart"));
  feed1.push(Data{0, {'1'}});
  feed1.push(Data{1, {'1', '1', '1'}});
  ASSERT_TRUE(appears(f.dst / "Photos" / "a.jpg.quollapart"));
  feed2.push(Data{0, {'2'}});
  feed2.push(Data{1, {'2', '2', '2'}});
  feed1.push(receive_item::End{});
  feed2.push(receive_item::End{});
  auto one = collect(rx1), two = collect(rx2);
  ASSERT_TRUE(one.done()) << one.ending();
  ASSERT_TRUE(two.done()) << two.ending();
  // The second receive takes the next free name for both the file and the folder, though its plan
  // named the same targets.
  EXPECT_EQ(one.saved(), (std::vector<fs::path>{f.dst / "report.pdf", f.dst / "Photos"}));
  EXPECT_EQ(two.saved(), (std::vector<fs::path>{f.dst / "report (2).pdf", f.dst / "Photos (2)"}));
  EXPECT_EQ(quolla::test::read_text(f.dst / "report.pdf"), "111");
  EXPECT_EQ(quolla::test::read_text(f.dst / "report (2).pdf"), "222");
  EXPECT_EQ(quolla::test::read_text(f.dst / "Photos" / "a.jpg"), "111");
  EXPECT_EQ(quolla::test::read_text(f.dst / "Photos (2)" / "a.jpg"), "222");
}

// What a peer sends that does not match its offer.
TEST(Workers, DataThatDoesNotMatchTheOfferFails) {
  using receive_item::Data;
  using receive_item::End;
  // a.txt is 2 bytes, b.txt 1 byte, and index 2 is a folder, which can receive no data.
  const std::vector<OfferFile> files{{"a.txt", 2, kTime, false}, {"b.txt", 1, kTime, false}, {"d", 0, kTime, true}};
  struct Case {
    std::string what;
    std::vector<ReceiveItem> items;
    std::string ending;
    bool b_finished = false;  // finished files stay
  };
  std::vector<Case> cases;
  cases.push_back({"index beyond", {Data{5, {'x'}}}, "bad file index"});
  cases.push_back({"a folder's index", {Data{2, {'x'}}}, "bad file index"});
  cases.push_back({"one byte more", {Data{0, {'x', 'y', 'z'}}}, "peer sent more data than announced"});
  // a.txt had 1 of its 2 bytes when data for b.txt arrived.
  cases.push_back({"next file early", {Data{0, {'x'}}, Data{1, {'y'}}}, "a.txt arrived incomplete"});
  // b.txt was completed before a.txt's extra byte, so it stays.
  cases.push_back({"a file again",
                   {Data{0, {'x', 'y'}}, Data{1, {'y'}}, Data{0, {'z'}}},
                   "peer sent more data than announced",
                   true});
  cases.push_back({"a file missing", {Data{0, {'x', 'y'}}, End{}}, "b.txt arrived incomplete"});
  // An empty Data item for b.txt doesn't complete it.
  cases.push_back({"a short end", {Data{0, {'x', 'y'}}, Data{1, {}}, End{}}, "b.txt arrived incomplete"});
  cases.push_back({"cancel", {Data{0, {'x'}}, receive_item::Cancel{}}, "cancelled"});
  // The items run out without End, so the feed closes, and that is reported as "cancelled".
  cases.push_back({"feed closed", {Data{0, {'x', 'y'}}}, "cancelled"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    Rig rig;
    auto events = rig.receive(Rig::plan(files, f.dst), c.items);
    EXPECT_EQ(events.ending(), c.ending);
    EXPECT_TRUE(partial_files(f.dst).empty());
    // b.txt exists only in the one case where it finished before the failure.
    EXPECT_EQ(fs::exists(f.dst / "b.txt"), c.b_finished);
  }
}

// How a worker's run ended decides its last event, never what a failure's text reads: a failure
// whose reason reads "cancelled" is a failure.
TEST(Workers, OnlyAStoppedRunIsReportedAsCancelled) {
  // Id 4 is carried through unchanged. A Stopped run gives Cancelled, and an Error with any reason
  // gives Failed with the reason verbatim.
  EXPECT_TRUE(std::holds_alternative<worker_event::Cancelled>(stop_event(4, Stopped{})));
  for (const std::string reason : {"cancelled", "Cancelled", ""}) {
    SCOPED_TRACE(reason);
    const auto event = stop_event(4, Error{reason});
    const auto* failed = std::get_if<worker_event::Failed>(&event);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, 4u);
    EXPECT_EQ(failed->message, reason);
  }
}

TEST(Workers, SkippedFilesAreCountedAndDropped) {
  Folders f;
  fs::create_directory(f.dst / "Photos");
  const std::vector<OfferFile> files{{"Photos/a.jpg", 2, kTime, false}, {"notes.txt", 1, kTime, false}};
  Rig rig;
  // Photos already exists, so with skip the file Photos/a.jpg is dropped while notes.txt is
  // written.
  auto events = rig.receive(Rig::plan(files, f.dst, ConflictPolicy::skip),
                            {receive_item::Data{0, {'x', 'y'}}, receive_item::Data{1, {'n'}}, receive_item::End{}});
  ASSERT_TRUE(events.done()) << events.ending();
  EXPECT_EQ(events.saved(), (std::vector<fs::path>{f.dst / "notes.txt"}));
  EXPECT_TRUE(fs::is_empty(f.dst / "Photos"));
  // Progress counts the 2 skipped bytes plus the 1 written, giving 3.
  EXPECT_EQ(std::get<worker_event::Progress>(events.all[events.all.size() - 2]).bytes, 3u);

  // One byte beyond a skipped file's size is still too much.
  Folders g;
  fs::create_directory(g.dst / "Photos");
  // Three bytes for a 2-byte skipped file fail just as they would for a written one.
  auto more = rig.receive(Rig::plan(files, g.dst, ConflictPolicy::skip), {receive_item::Data{0, {'x', 'y', 'z'}}});
  EXPECT_EQ(more.ending(), "peer sent more data than announced");
}

TEST(Workers, SavedListsEachTopLevelPathOnce) {
  Folders f;
  fs::create_directory(f.dst / "Photos");
  const std::vector<OfferFile> files{{"Photos", 0, kTime, true},
                                     {"Photos/a.jpg", 1, kTime, false},
                                     {"notes.txt", 0, kTime, false}};
  Rig rig;
  // Photos exists, and the plan moves the folder to "Photos (2)". notes.txt has size 0 and gets no
  // Data item, yet it is still created empty (423).
  auto events = rig.receive(Rig::plan(files, f.dst), {receive_item::Data{1, {'a'}}, receive_item::End{}});
  ASSERT_TRUE(events.done()) << events.ending();
  // The folder entry and its file both resolve under "Photos (2)", yet that path is listed once.
  EXPECT_EQ(events.saved(), (std::vector<fs::path>{f.dst / "Photos (2)", f.dst / "notes.txt"}));
  EXPECT_EQ(fs::file_size(f.dst / "notes.txt"), 0u);
}

// What the send worker reports when its files or its session let it down.
TEST(Workers, SendFailures) {
  Folders f;
  // 2 * kChunkSize bytes is sent as exactly two chunks.
  write_pattern(f.src / "file.bin", 2 * kChunkSize);
  auto manifest = manifest_of({f.src / "file.bin"});
  Rig rig;
  // Runs one send into a 32-slot channel, with the cancel flag and session state preset. It
  // returns the worker's ending and how many Chunk messages reached the channel.
  auto run = [&](FileManifest m, bool cancelled, bool session_open) {
    auto [bulk_tx, bulk_rx] = net::make_bounded<protocol::WireMsg>(32);
    // Closing the receiving side makes every send into the bulk channel fail, as a lost session
    // would.
    if (!session_open) bulk_rx.close();
    auto [tx, rx] = net::make_unbounded<WorkerEvent>();
    SendJob job{std::move(m.files), std::move(m.sources),
                std::move(bulk_tx), std::make_shared<std::atomic<bool>>(cancelled),
                std::move(tx),      9};
    asio::co_spawn(rig.pool, send_worker(std::move(job)), asio::detached);
    auto events = collect(rx);
    std::size_t chunks = 0;
    while (auto msg = bulk_rx.try_receive()) chunks += std::holds_alternative<protocol::Chunk>(*msg);
    return std::pair(events.ending(), chunks);
  };
  EXPECT_EQ(run(manifest, true, true), std::pair(std::string("cancelled"), std::size_t{0}));
  EXPECT_EQ(run(manifest, false, false), std::pair(std::string("connection lost"), std::size_t{0}));
  auto shorter = manifest;
  // Announcing one byte more than the file holds: both chunks are still sent before the shortfall
  // is reported.
  shorter.files[0].size += 1;
  EXPECT_EQ(run(shorter, false, true), std::pair(std::string("file.bin changed while sending"), std::size_t{2}));
  auto missing = manifest;
  missing.sources[0] = f.src / "gone.bin";
  EXPECT_EQ(run(missing, false, true).first, "can't open " + (f.src / "gone.bin").string());
  // A file that grew is sent up to its announced size; an empty one as no chunk at all.
  auto grown = manifest;
  // Announcing one byte less: 2 * kChunkSize - 1 bytes still needs two chunks, and an empty ending
  // means success.
  grown.files[0].size -= 1;
  EXPECT_EQ(run(grown, false, true), std::pair(std::string(), std::size_t{2}));
  write_text(f.src / "empty", "");
  EXPECT_EQ(run(manifest_of({f.src / "empty"}), false, true), std::pair(std::string(), std::size_t{0}));
}

// The bandwidth limit on a clock that moves only when told: 1 MB/s holds over 5 s, and no limit
// sends everything without the clock moving at all.
TEST(Workers, PacingHoldsTheLimit) {
  Folders f;
  write_pattern(f.src / "ten.bin", 10'000'000);
  auto manifest = manifest_of({f.src / "ten.bin"});
  // A limit of 1 holds to 1 MB/s, and 0 means no limit.
  for (std::uint32_t limit : {1u, 0u}) {
    SCOPED_TRACE(limit);
    auto clock = std::make_shared<quolla::test::ManualClock>();
    const auto start = clock->now();
    Rig rig;
    // A channel with 1 << 20 slots never fills during the test, so only the pacing can hold the
    // worker back.
    auto bulk = net::make_bounded<protocol::WireMsg>(1 << 20);
    auto [tx, rx] = net::make_unbounded<WorkerEvent>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(rig.pool,
                   send_worker(SendJob{manifest.files, manifest.sources, std::move(bulk.first), cancel, std::move(tx),
                                       1, limit, clock}),
                   asio::detached);
    std::uint64_t bytes = 0;
    auto drain = [&] {
      while (auto msg = bulk.second.try_receive())
        if (auto* c = std::get_if<protocol::Chunk>(&*msg)) bytes += c->data.size();
    };
    // Without a limit the worker finishes without the clock ever being advanced, so `now()` still
    // equals `start`.
    if (limit == 0) {
      auto events = collect(rx);
      drain();
      EXPECT_TRUE(events.done());
      EXPECT_EQ(bytes, 10'000'000u);
      EXPECT_EQ(clock->now(), start);
      continue;
    }
    // Each step waits until the worker is blocked on the clock, then moves it 10 ms. It takes 500
    // steps to pass 5 s.
    while (clock->now() - start < 5s) {
      ASSERT_TRUE(clock->wait_until_someone_waits());
      clock->advance(10ms);
    }
    // One more wait so the worker is parked, and the count taken next is stable.
    ASSERT_TRUE(clock->wait_until_someone_waits());
    drain();
    // 1 MB/s over 5 s is 5,000,000 bytes, and the bounds allow 10% either way.
    EXPECT_GE(bytes, 4'500'000u);
    EXPECT_LE(bytes, 5'500'000u);
    cancel->store(true);
    // Moving the clock lets the waiting worker run again and see the cancel flag.
    clock->advance(1s);
    EXPECT_EQ(collect(rx).ending(), "cancelled");
  }
}

}  // namespace
}  // namespace quolla::files::test
