// SHA-1 side by side across threads: each stream's digest is its own,
// however the pieces of the streams meet.
#include "catalogue/sha1_pairs.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/digests.h"

namespace shelvix {
namespace {

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return bytes;
}

// Lets threads go on only once all of them have come to it. std::latch
// would do, but in the MinGW build under Wine it now and then left a
// thread waiting for ever after the last arrival (one hang in some thirty
// runs of this test); a mutex and a condition variable never did.
class StartTogether {
 public:
  explicit StartTogether(std::size_t threads) : left_(threads) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) all_here_.notify_all();
    all_here_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  std::size_t left_;
};

std::string hex(const std::array<char, 40>& digest) {
  return std::string(digest.data(), digest.size());
}

// A content given in pieces of the sizes listed, over and over, until it
// ends (the last piece shorter). `window` 0: each piece added and waited
// for at once (as the members' digests do); else handed over into a ring
// of that many tickets, the oldest waited for before its ticket is used
// again (as the digesting reader does), and the rest at the end.
// `yield_every`: the thread gives up its core after that many pieces, so
// that the streams meet at other points.
struct StreamCase {
  std::size_t length;
  std::vector<std::size_t> pieces;
  std::size_t window = 0;
  int yield_every = 0;
};

// Streams of unequal lengths and pieces, on threads of their own started
// together, each give the SHA-1 of their content alone: pieces added or
// handed over, of whole blocks or not, shorter than a block, empty ones;
// one stream ending long before the other (as a reading that fails or
// stops part of the way), or giving nothing at all; a thread alone, whose
// pieces handed over are hashed only once it waits; a third thread beside
// a pair. Each runs many times, with a partner looked for after every
// block and at the usual step, so that pieces meet at their starts and
// part of the way, and a piece left part-done is taken up by either side.
TEST(Sha1Pairs, EachStreamGetsItsOwnSha1HoweverThePiecesMeet) {
  if (!Sha1Pairs::available()) GTEST_SKIP() << "no SHA extensions: digests keep to the crypto library";
  constexpr std::size_t K = 1024;
  struct Case {
    const char* what;
    std::vector<StreamCase> streams;
  } cases[] = {
      {"equal pieces, both added", {{256 * K, {16 * K}}, {256 * K, {16 * K}}}},
      {"equal pieces, one handed over", {{256 * K, {16 * K}, 4}, {256 * K, {16 * K}}}},
      {"both handed over", {{256 * K, {16 * K}, 4}, {200 * K, {10 * K}, 2}}},
      {"pieces of any size", {{300 * K + 17, {4093, 65536, 1}, 3}, {200 * K + 63, {65, 64, 20000}}}},
      {"pieces shorter than a block", {{5000, {1, 63, 2}, 2}, {64 * K, {8 * K}, 0, 1}}},
      {"empty pieces", {{40 * K, {0, 4096, 0, 777}}, {40 * K, {1000}, 5}}},
      {"one ends early", {{512 * K, {4 * K}, 16, 3}, {3 * K + 5, {1024}}}},
      {"one handed over ends early", {{512 * K, {4 * K}}, {3 * K + 5, {1024}, 16}}},
      {"one gives nothing", {{128 * K, {32 * K}, 2}, {0, {}}}},
      {"alone, added", {{200 * K + 1, {10000}}}},
      {"alone, handed over", {{200 * K + 1, {10000}, 8}}},
      {"three threads", {{128 * K, {4 * K}, 4}, {100 * K, {5000}}, {150 * K, {64 * K}, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> contents;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
      contents.push_back(random_bytes(c.streams[i].length, static_cast<std::uint32_t>(7 + i)));
      std::array<char, 40> one{};
      sha1_hex(contents.back(), one);
      expected.push_back(hex(one));
    }
    for (const std::size_t step : {std::size_t{1}, Sha1Pairs::STEP_BLOCKS}) {
      SCOPED_TRACE(step);
      for (int round = 0; round < 20; ++round) {
        Sha1Pairs pairs(step);
        std::vector<std::string> got(c.streams.size());
        StartTogether start(c.streams.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < c.streams.size(); ++i)
          threads.emplace_back([&, i] {
            const StreamCase& s = c.streams[i];
            const std::string_view content = contents[i];
            Sha1Stream stream;
            std::vector<Sha1Ticket> tickets(s.window);
            start.arrive_and_wait();
            std::size_t at = 0;
            for (std::size_t n = 0; at < content.size(); ++n) {
              const std::string_view piece = content.substr(at, s.pieces[n % s.pieces.size()]);
              if (s.window == 0) {
                pairs.add(stream, piece);
              } else {
                Sha1Ticket& ticket = tickets[n % s.window];
                pairs.wait(ticket);
                pairs.post(stream, piece, ticket);
              }
              at += piece.size();
              if (s.yield_every > 0 && n % s.yield_every == 0) std::this_thread::yield();
            }
            pairs.wait_all(stream);
            std::array<char, 40> out{};
            stream.finish(out);
            got[i] = hex(out);
          });
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(got, expected) << "round " << round;
      }
    }
  }
}

// A digest with its SHA-1 through pairs is the one without, with CRC-32
// and MD5 beside it, and a SHA-1 alone; its pieces added, or handed over
// and never waited for, which finish() waits for itself.
TEST(Sha1Pairs, DigesterThroughPairsGivesTheSameDigests) {
  const std::string content = random_bytes(100'003, 5);
  for (const DigestSet wanted :
       {DigestSet{.crc32 = true, .md5 = true, .sha1 = true}, DigestSet{.sha1 = true}, DigestSet{.crc32 = true}})
    for (const bool handed_over : {false, true}) {
      SCOPED_TRACE(handed_over);
      Digester alone(wanted);
      alone.update(content);
      const Digests expected = alone.finish();
      Sha1Pairs pairs;
      Digester paired(wanted, &pairs);
      std::vector<Sha1Ticket> tickets(content.size() / 3001 + 1);
      for (std::size_t at = 0; at < content.size(); at += 3001) {
        const std::string_view piece = std::string_view(content).substr(at, 3001);
        if (handed_over)
          paired.update(piece, tickets[at / 3001]);
        else
          paired.update(piece);
      }
      const Digests digests = paired.finish();
      EXPECT_TRUE(same_content(digests, expected));
      EXPECT_EQ(digests.computed.sha1, wanted.sha1);
    }
}

}  // namespace
}  // namespace shelvix
