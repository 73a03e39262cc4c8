#include "dat_relay.h"

#include <cstddef>
#include <exception>
#include <vector>

#include "handover.h"

namespace shelvix {

namespace {

// A batch of games is handed over at a time, so that the two threads meet
// at a lock every few hundred games rather than at every one; the four
// batches of the queue then hold well under a megabyte.
constexpr std::size_t GAMES_PER_BATCH = 256;

struct GameBatch {
  bool has_begin = false;
  DatKind kind = DatKind::Logiqx;
  DatHeader header;
  // Games are copied into slots that keep their strings' memory from one
  // round to the next, so a batch costs no allocation once warm.
  std::vector<DatGame> games;
  std::size_t count = 0;
};

// The reading side's sink: fills batches.
class Relay : public DatSink {
 public:
  explicit Relay(Handover<GameBatch>& handover) : handover_(handover) {}

  void begin(DatKind kind, const DatHeader& header) override {
    GameBatch& b = handover_.filling();
    b.has_begin = true;
    b.kind = kind;
    b.header = header;
  }

  void game(const DatGame& game) override {
    GameBatch& b = handover_.filling();
    if (b.count == b.games.size()) b.games.emplace_back();
    b.games[b.count++] = game;
    if (b.count == GAMES_PER_BATCH) handover_.hand();
  }

 private:
  Handover<GameBatch>& handover_;
};

}  // namespace

void relay_dat(const DatReader& read, DatSink& sink, unsigned threads) {
  if (threads >= 2) {
    Handover<GameBatch> handover;
    Relay relay(handover);
    const bool ran = handover.run([&] { read(relay); },
                                  [&] {
                                    while (GameBatch* b = handover.next()) {
                                      if (b->has_begin) sink.begin(b->kind, b->header);
                                      for (std::size_t i = 0; i < b->count; ++i) sink.game(b->games[i]);
                                      b->has_begin = false;
                                      b->count = 0;
                                      handover.done();
                                    }
                                  });
    if (ran) return;
    // No thread to be had: the load goes on without one.
  }
  try {
    read(sink);
  } catch (...) {
    rethrow_as_database_error();
  }
}

}  // namespace shelvix
