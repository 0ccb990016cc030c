#include "browse/NameOrder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "browse/ReadAhead.h"

namespace velmora::browse {
namespace {

// The sort works on a list's entries in groups that share their first units, a depth. For each
// entry it packs the next eight lower-cased units from that depth into two words, four
// units to a word, the first unit in the high bits, so that comparing words compares units in
// order. Names hold no U+0000 (no file system allows it), so a 0 unit marks the end of a name
// and sorts before every unit a name can hold.
constexpr std::size_t kWords = 2;
constexpr std::size_t kUnitsPerWord = 4;
constexpr std::size_t kUnitsPerKey = kWords * kUnitsPerWord;

using Keyed = SortEntry;
static_assert(std::tuple_size_v<decltype(Keyed::words)> == kWords);

// Groups this small are sorted by comparing names; up to kRadixSize by comparing one word;
// bigger ones by a radix sort on that word, which does not mispredict a branch per comparison.
constexpr std::size_t kSmallGroup = 16;
constexpr std::size_t kRadixSize = 128;
// A list this big is split into pieces by the units in which its names differ, and the pieces
// are sorted at the same time on as many threads as the process has processors, at most
// kMaxThreads (measured at 1,000,000 names: four threads took 30 ms off the sort, eight
// another 15).
constexpr std::size_t kSplitSize = 16384;
constexpr std::size_t kMaxThreads = 8;
// A piece bigger than a sixteenth of a thread's share, and than this, is split again: the
// pieces that the first unit gives differ in how much work they hold (names that share long
// beginnings take more passes), and smaller pieces even it out among the threads.
constexpr std::size_t kSmallestSplit = 2048;
constexpr std::size_t kPiecesPerThread = 16;

bool endsInWord(std::uint64_t nWord) {
  return (nWord & 0xFFFF) == 0;
}

class Sorter {
 public:
  /// Without pScratch the sorter only loads keys.
  Sorter(const platform::NameList& names, const LowerCaseTable& lower, std::vector<Keyed>& entries,
         std::vector<Keyed>* pScratch, std::size_t nProcessors)
      : m_names(names),
        m_lower(lower),
        m_pBase(entries.data()),
        m_pEntries(&entries),
        m_pScratch(pScratch),
        m_nThreads(std::clamp<std::size_t>(nProcessors, 1, kMaxThreads)) {
    if (m_pScratch) m_pScratch->resize(entries.size());
  }

  /// Gives the entries the places of the names at the same positions of the list.
  void placeInOrder(Keyed* pBegin, Keyed* pEnd) const {
    for (Keyed* p = pBegin; p != pEnd; ++p) {
      p->place = m_names.place(static_cast<std::size_t>(p - m_pBase));
    }
  }

  /// The places and first keys of entries in list order, whose names lie in that order too.
  void placeAndLoad(Keyed* pBegin, Keyed* pEnd) const {
    placeInOrder(pBegin, pEnd);
    loadKeys(pBegin, pEnd, 0);
  }

  /// Sorts entries that share their first nDepth lower-cased units.
  void sortGroup(Keyed* pBegin, Keyed* pEnd, std::size_t nDepth) {
    if (pEnd - pBegin < 2) return;
    if (static_cast<std::size_t>(pEnd - pBegin) <= kSmallGroup) {
      sortByName(pBegin, pEnd, nDepth);
      return;
    }
    loadKeys(pBegin, pEnd, nDepth);
    sortByWord(pBegin, pEnd, 0, nDepth);
  }

  /// Sorts entries whose places and keys from the first unit on are loaded.
  void sortKeyed(Keyed* pBegin, Keyed* pEnd) {
    if (pEnd - pBegin < 2) return;
    if (static_cast<std::size_t>(pEnd - pBegin) <= kSmallGroup) {
      sortByName(pBegin, pEnd, 0);
      return;
    }
    sortByWord(pBegin, pEnd, 0, 0);
  }

  /// Sorts a whole list on a few threads: each takes the biggest piece of the list left, and
  /// sorts it or, where it holds much more than a thread's share, splits it by the first unit
  /// its names differ in and leaves the parts to whichever thread takes them next. With bKeyed
  /// the places and first keys are loaded already. Each piece's places are written to pOrder,
  /// at the piece's positions, as soon as it is sorted, rather than in one pass after the sort.
  void sortSplit(Keyed* pBegin, Keyed* pEnd, bool bKeyed, platform::NamePlace* pOrder) {
    m_pOrder = pOrder;
    const std::size_t nThreads = m_nThreads;
    const std::size_t nLarge = std::max(
        kSmallestSplit, static_cast<std::size_t>(pEnd - pBegin) / (kPiecesPerThread * nThreads));
    // The whole list is loaded and split first, every thread taking its shares of each step;
    // the pieces of that split then go to whichever thread takes them.
    PieceQueue queue;
    WholeSplit whole(*this, pBegin, pEnd, bKeyed, nThreads, queue);
    auto work = [&] {
      whole.run();
      std::vector<Piece> parts;
      while (const std::optional<Piece> piece = queue.take()) {
        if (piece->size() > nLarge && !piece->bEnded) {
          split(*piece, parts);
          queue.finish(parts);
          parts.clear();
        } else {
          sortPiece(*piece);
          placeFinal(piece->pBegin, piece->pEnd);
          queue.finish(parts);
        }
      }
    };
    // The pieces share nothing but the names they read. A thread that cannot be had leaves
    // its pieces to the others.
    std::vector<std::future<void>> helpers;
    for (std::size_t k = 1; k < nThreads; ++k) {
      try {
        helpers.push_back(std::async(std::launch::async, work));
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
    for (std::future<void>& helper : helpers) helper.get();
  }

 private:
  /// Entries that share their first nDepth units and whose loaded words before nWord are
  /// equal; with bEnded their names end there, equal in lower case.
  struct Piece {
    Keyed* pBegin;
    Keyed* pEnd;
    std::size_t nWord;
    std::size_t nDepth;
    bool bEnded;
    bool bUnloaded;  // the keys are to be loaded from nDepth first
    std::size_t size() const { return static_cast<std::size_t>(pEnd - pBegin); }
  };

  /// The pieces left to sort, biggest first, shared by the sorting threads.
  class PieceQueue {
   public:
    void add(const Piece& piece) {
      m_pieces.push_back(piece);
      std::push_heap(m_pieces.begin(), m_pieces.end(), smaller);
    }
    /// The biggest piece left; nothing once every piece is sorted. While another thread is
    /// splitting a piece, there may be more to come.
    std::optional<Piece> take() {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_pieces.empty() || m_nBusy == 0; });
      if (m_pieces.empty()) return std::nullopt;
      std::pop_heap(m_pieces.begin(), m_pieces.end(), smaller);
      const Piece piece = m_pieces.back();
      m_pieces.pop_back();
      ++m_nBusy;
      return piece;
    }
    void addAll(const std::vector<Piece>& parts) {
      {
        const std::lock_guard lock(m_mutex);
        for (const Piece& part : parts) add(part);
      }
      m_changed.notify_all();
    }
    /// The piece last taken is done with, leaving parts to sort.
    void finish(const std::vector<Piece>& parts) {
      {
        const std::lock_guard lock(m_mutex);
        for (const Piece& part : parts) add(part);
        --m_nBusy;
      }
      m_changed.notify_all();
    }

   private:
    static bool smaller(const Piece& a, const Piece& b) { return a.size() < b.size(); }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Piece> m_pieces;
    std::size_t m_nBusy = 0;
  };

  /// The first split of a whole list by the first unit its names differ in, shared out among
  /// the threads: one thread splitting 1,000,000 entries took 14 ms while the others waited.
  /// Each step (loading the keys and finding where they differ, counting the units, moving the
  /// entries to the scratch buffer) is done a share of the list at a time by whichever thread takes
  /// the share; whoever finishes a step's last share joins the shares' results for the next.
  class WholeSplit {
   public:
    WholeSplit(Sorter& sorter, Keyed* pBegin, Keyed* pEnd, bool bKeyed, std::size_t nShares,
               PieceQueue& queue)
        : m_sorter(sorter), m_pBegin(pBegin), m_pEnd(pEnd), m_bKeyed(bKeyed), m_queue(queue) {
      const auto nCount = static_cast<std::size_t>(pEnd - pBegin);
      for (std::size_t k = 0; k < nShares; ++k) {
        Share& share = m_shares.emplace_back();
        share.pBegin = pBegin + nCount * k / nShares;
        share.pEnd = pBegin + nCount * (k + 1) / nShares;
      }
    }

    /// Takes part in every step; returns once the split's pieces are in the queue.
    void run() {
      for (std::size_t nStep = 0; nStep < kSteps; ++nStep) {
        while (const std::optional<std::size_t> nShare = claim(nStep)) {
          if (!m_bShared) doStep(nStep, m_shares[*nShare]);
          finishShare(nStep);
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nJoined > nStep; });
      }
    }

   private:
    enum Step : std::size_t { kLoad, kCount, kMove, kSteps };
    struct Share {
      Keyed* pBegin = nullptr;
      Keyed* pEnd = nullptr;
      std::array<std::uint64_t, kWords> differ{};  // the bits in which its keys differ
      std::uint64_t nLowest = 0;                   // its lowest value of the unit split by
      std::vector<std::uint32_t> counts;  // of each value from nLowest on, then where it goes
    };

    std::optional<std::size_t> claim(std::size_t nStep) {
      const std::lock_guard lock(m_mutex);
      if (m_nClaimed[nStep] == m_shares.size()) return std::nullopt;
      return m_nClaimed[nStep]++;
    }

    void finishShare(std::size_t nStep) {
      {
        const std::lock_guard lock(m_mutex);
        if (++m_nDone[nStep] < m_shares.size()) return;
      }
      if (!m_bShared) join(nStep);
      {
        const std::lock_guard lock(m_mutex);
        m_nJoined = nStep + 1;
      }
      m_changed.notify_all();
    }

    void doStep(std::size_t nStep, Share& share) {
      switch (nStep) {
        case kLoad:
          if (!m_bKeyed) m_sorter.placeAndLoad(share.pBegin, share.pEnd);
          share.differ = differingBits(share.pBegin, share.pEnd);
          break;
        case kCount: {
          const auto [nLowest, nHighest] = unitRange(share.pBegin, share.pEnd, m_nUnit);
          share.nLowest = nLowest;
          share.counts.assign(nHighest - nLowest + 1, 0);
          for (const Keyed* p = share.pBegin; p != share.pEnd; ++p) {
            ++share.counts[unitOf(*p, m_nUnit) - nLowest];
          }
          break;
        }
        case kMove: {
          Keyed* const pScratch = m_sorter.scratchFor(m_pBegin);
          for (const Keyed* p = share.pBegin; p != share.pEnd; ++p) {
            pScratch[share.counts[unitOf(*p, m_nUnit) - m_nLowest]++] = *p;
          }
          break;
        }
        default:
          break;
      }
    }

    void join(std::size_t nStep) {
      switch (nStep) {
        case kLoad:
          joinDiffers();
          break;
        case kCount:
          joinCounts();
          break;
        case kMove:
          m_sorter.swapBuffers();
          queueBuckets();
          break;
        default:
          break;
      }
    }

    // The first unit in which any keys differ. Where the whole key is shared, the list is
    // left to be split further on as one piece.
    void joinDiffers() {
      Keyed mask{};
      for (const Share& share : m_shares) {
        for (std::size_t w = 0; w < kWords; ++w) {
          mask.words[w] |= share.differ[w] | (share.pBegin->words[w] ^ m_pBegin->words[w]);
        }
      }
      m_nUnit = firstUnitSet(mask);
      if (m_nUnit == kUnitsPerKey) {
        m_queue.addAll({beyondKey(m_pBegin, m_pEnd, 0)});
        m_bShared = true;
      }
    }

    // Where each value's entries begin, and where those of each share go.
    void joinCounts() {
      m_nLowest = m_shares.front().nLowest;
      std::uint64_t nHighest = 0;
      for (const Share& share : m_shares) {
        m_nLowest = std::min(m_nLowest, share.nLowest);
        nHighest = std::max(nHighest, share.nLowest + share.counts.size() - 1);
      }
      m_starts.assign(nHighest - m_nLowest + 2, 0);
      for (const Share& share : m_shares) {
        for (std::size_t v = 0; v < share.counts.size(); ++v) {
          m_starts[share.nLowest - m_nLowest + v + 1] += share.counts[v];
        }
      }
      for (std::size_t v = 1; v < m_starts.size(); ++v) m_starts[v] += m_starts[v - 1];
      std::vector<std::uint32_t> next(m_starts.begin(), m_starts.end() - 1);
      for (Share& share : m_shares) {
        std::vector<std::uint32_t> places(next.size(), 0);
        for (std::size_t v = 0; v < share.counts.size(); ++v) {
          const std::size_t nValue = share.nLowest - m_nLowest + v;
          places[nValue] = next[nValue];
          next[nValue] += share.counts[v];
        }
        share.counts = std::move(places);
      }
    }

    // The entries moved lie in the scratch buffer, which is where the pieces are sorted from
    // here on (swapBuffers), so that they need not be copied back.
    void queueBuckets() {
      std::vector<Piece> parts;
      m_sorter.addBuckets(m_sorter.m_pEntries->data(), m_nLowest, m_starts, m_nUnit, 0, parts);
      m_queue.addAll(parts);
    }

    Sorter& m_sorter;
    Keyed* m_pBegin;
    Keyed* m_pEnd;
    bool m_bKeyed;
    PieceQueue& m_queue;
    std::vector<Share> m_shares;
    // Set by the joins, read by the steps after them.
    std::size_t m_nUnit = 0;
    bool m_bShared = false;  // the whole key is shared: nothing to split by
    std::uint64_t m_nLowest = 0;
    std::vector<std::uint32_t> m_starts;
    // Under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<std::size_t, kSteps> m_nClaimed{};
    std::array<std::size_t, kSteps> m_nDone{};
    std::size_t m_nJoined = 0;
  };

  Keyed* scratchFor(const Keyed* p) const { return m_pScratch->data() + (p - m_pBase); }

  // The scratch buffer becomes where the entries lie, and the entries' buffer the scratch.
  void swapBuffers() {
    std::swap(m_pEntries, m_pScratch);
    m_pBase = m_pEntries->data();
  }

  // Entries in their final order: their places go to the list order.
  void placeFinal(const Keyed* pBegin, const Keyed* pEnd) const {
    for (const Keyed* p = pBegin; p != pEnd; ++p) m_pOrder[p - m_pBase] = p->place;
  }

  void sortPiece(const Piece& piece) {
    if (piece.bEnded) {
      sortBySpelling(piece.pBegin, piece.pEnd);
    } else if (piece.bUnloaded) {
      sortGroup(piece.pBegin, piece.pEnd, piece.nDepth);
    } else {
      sortByWord(piece.pBegin, piece.pEnd, piece.nWord, piece.nDepth);
    }
  }

  // Splits a piece by the first unit of its keys in which its entries differ, loading its keys
  // afresh first when it is a whole list or when they share a key's units.
  void split(const Piece& piece, std::vector<Piece>& parts) {
    if (piece.bUnloaded) {
      loadKeys(piece.pBegin, piece.pEnd, piece.nDepth);
    }
    const std::size_t nUnit = firstDifferingUnit(piece.pBegin, piece.pEnd);
    if (nUnit == kUnitsPerKey) {
      parts.push_back(beyondKey(piece.pBegin, piece.pEnd, piece.nDepth));
      return;
    }
    const UnitSpread spread = spreadByUnit(piece.pBegin, piece.pEnd, nUnit);
    addBuckets(piece.pBegin, spread.nLowest, spread.starts, nUnit, piece.nDepth, parts);
  }

  // Entries from nDepth on whose loaded keys are all the same: to be split further in.
  static Piece beyondKey(Keyed* pBegin, Keyed* pEnd, std::size_t nDepth) {
    const bool bEnded = endsInWord(pBegin->words[kWords - 1]);
    return {pBegin, pEnd, 0, nDepth + kUnitsPerKey, bEnded, true};
  }

  // The parts of entries from pBegin ordered by unit nUnit of their keys, the entries of each
  // value from nLowest on beginning at starts[value - nLowest]. A part of one entry is in its
  // final place. In bucket 0 the names end before unit nUnit. In any other, the units of the
  // word before nUnit are shared and unit nUnit is the bucket's, so comparing whole words
  // orders it.
  void addBuckets(Keyed* pBegin, std::uint64_t nLowest, const std::vector<std::uint32_t>& starts,
                  std::size_t nUnit, std::size_t nDepth, std::vector<Piece>& parts) const {
    for (std::size_t v = 0; v + 1 < starts.size(); ++v) {
      Keyed* const pBucket = pBegin + starts[v];
      Keyed* const pBucketEnd = pBegin + starts[v + 1];
      if (pBucketEnd - pBucket < 2) {
        placeFinal(pBucket, pBucketEnd);
        continue;
      }
      const bool bEnded = nLowest + v == 0;
      parts.push_back({pBucket, pBucketEnd, nUnit / kUnitsPerWord, nDepth, bEnded, false});
    }
  }

  static std::uint64_t unitOf(const Keyed& entry, std::size_t nUnit) {
    const auto nShift = 16 * (kUnitsPerWord - 1 - nUnit % kUnitsPerWord);
    return (entry.words[nUnit / kUnitsPerWord] >> nShift) & 0xFFFF;
  }

  // The bits of the loaded keys in which the entries differ from the first.
  static std::array<std::uint64_t, kWords> differingBits(const Keyed* pBegin, const Keyed* pEnd) {
    std::array<std::uint64_t, kWords> differ{};
    for (const Keyed* p = pBegin; p != pEnd; ++p) {
      for (std::size_t w = 0; w < kWords; ++w) differ[w] |= p->words[w] ^ pBegin->words[w];
    }
    return differ;
  }

  // The first unit of a key that holds a bit of mask; kUnitsPerKey when none does.
  static std::size_t firstUnitSet(const Keyed& mask) {
    std::size_t nUnit = 0;
    while (nUnit < kUnitsPerKey && unitOf(mask, nUnit) == 0) ++nUnit;
    return nUnit;
  }

  // The first unit of the loaded keys in which the entries differ; kUnitsPerKey when none.
  static std::size_t firstDifferingUnit(const Keyed* pBegin, const Keyed* pEnd) {
    return firstUnitSet(Keyed{differingBits(pBegin, pEnd), {}});
  }

  // The lowest and the highest value of unit nUnit among the entries' keys.
  static std::pair<std::uint64_t, std::uint64_t> unitRange(const Keyed* pBegin, const Keyed* pEnd,
                                                           std::size_t nUnit) {
    std::uint64_t nLowest = unitOf(*pBegin, nUnit);
    std::uint64_t nHighest = nLowest;
    for (const Keyed* p = pBegin; p != pEnd; ++p) {
      nLowest = std::min(nLowest, unitOf(*p, nUnit));
      nHighest = std::max(nHighest, unitOf(*p, nUnit));
    }
    return {nLowest, nHighest};
  }

  /// Where the entries of each unit value begin, from the lowest value the entries hold to the
  /// highest, with the end of the last one after them.
  struct UnitSpread {
    std::uint64_t nLowest = 0;
    std::vector<std::uint32_t> starts;
  };

  // Orders the entries by unit nUnit of their keys. Only the values between the lowest and the
  // highest that the entries hold are counted: the names of one piece mostly share a script,
  // so that is a few hundred of the 65,536.
  UnitSpread spreadByUnit(Keyed* pBegin, Keyed* pEnd, std::size_t nUnit) {
    const auto [nLowest, nHighest] = unitRange(pBegin, pEnd, nUnit);
    UnitSpread spread{nLowest, std::vector<std::uint32_t>(nHighest - nLowest + 2, 0)};
    std::vector<std::uint32_t>& starts = spread.starts;
    for (const Keyed* p = pBegin; p != pEnd; ++p) ++starts[unitOf(*p, nUnit) - nLowest + 1];
    for (std::size_t v = 1; v < starts.size(); ++v) starts[v] += starts[v - 1];
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    Keyed* const pScratch = m_pScratch->data() + (pBegin - m_pBase);
    for (const Keyed* p = pBegin; p != pEnd; ++p) {
      pScratch[next[unitOf(*p, nUnit) - nLowest]++] = *p;
    }
    std::copy(pScratch, pScratch + (pEnd - pBegin), pBegin);
    return spread;
  }

  // The keys of a range of entries. Past the first load the entries lie in another order
  // than their names, so each key is a read from wherever its name lies: the names a few
  // entries ahead are asked for early, so that those reads overlap instead of waiting in turn.
  void loadKeys(Keyed* pBegin, Keyed* pEnd, std::size_t nDepth) const {
    constexpr std::ptrdiff_t kAhead = 8;
    for (Keyed* p = pBegin; p != pEnd; ++p) {
      if (pEnd - p > kAhead) readAhead(m_names.name(p[kAhead].place).data() + nDepth);
      loadKey(*p, nDepth);
    }
  }

  // The key is the name's units lower-cased as they are packed.
  void loadKey(Keyed& entry, std::size_t nDepth) const {
    const TextView s = m_names.name(entry.place);
    const char16_t* p = s.data() + std::min(nDepth, s.size());
    const LowerCaseTable& lower = m_lower;
    if (s.size() >= nDepth + kUnitsPerKey) {  // most names: no end to look out for
      for (std::uint64_t& nWord : entry.words) {
        nWord = std::uint64_t{lower(p[0])} << 48 | std::uint64_t{lower(p[1])} << 32 |
                std::uint64_t{lower(p[2])} << 16 | lower(p[3]);
        p += kUnitsPerWord;
      }
      return;
    }
    for (std::size_t w = 0; w < kWords; ++w) {
      std::uint64_t n = 0;
      for (std::size_t k = nDepth + w * kUnitsPerWord; k < nDepth + (w + 1) * kUnitsPerWord; ++k) {
        n = (n << 16) | (k < s.size() ? lower(s[k]) : 0u);
      }
      entry.words[w] = n;
    }
  }

  // The lower-cased names of a and b from unit nDepth on, compared as texts.
  int compareFrom(const Keyed& a, const Keyed& b, std::size_t nDepth) const {
    const TextView sa = m_names.name(a.place);
    const TextView sb = m_names.name(b.place);
    for (std::size_t k = nDepth;; ++k) {
      if (k >= sa.size() || k >= sb.size()) {
        return sa.size() == sb.size() ? 0 : (sa.size() < sb.size() ? -1 : 1);
      }
      const char16_t ca = m_lower(sa[k]);
      const char16_t cb = m_lower(sb[k]);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
  }

  // Sorts entries whose words before nWord are equal, by word nWord and then by what follows.
  void sortByWord(Keyed* pBegin, Keyed* pEnd, std::size_t nWord, std::size_t nDepth) {
    if (static_cast<std::size_t>(pEnd - pBegin) < kRadixSize) {
      std::sort(pBegin, pEnd, [nWord](const Keyed& a, const Keyed& b) {
        return a.words[nWord] < b.words[nWord];
      });
    } else {
      radixSortByWord(pBegin, pEnd, nWord);
    }
    for (Keyed* pRun = pBegin; pRun != pEnd;) {
      Keyed* pRunEnd = pRun + 1;
      while (pRunEnd != pEnd && pRunEnd->words[nWord] == pRun->words[nWord]) ++pRunEnd;
      if (pRunEnd - pRun > 1) sortRun(pRun, pRunEnd, nWord, nDepth);
      pRun = pRunEnd;
    }
  }

  // Entries whose words up to nWord are all equal: by what follows them.
  void sortRun(Keyed* pBegin, Keyed* pEnd, std::size_t nWord, std::size_t nDepth) {
    const std::size_t nShared = nDepth + (nWord + 1) * kUnitsPerWord;
    if (endsInWord(pBegin->words[nWord])) {
      sortBySpelling(pBegin, pEnd);  // the names end here: they are equal in lower case
    } else if (static_cast<std::size_t>(pEnd - pBegin) <= kSmallGroup) {
      sortByName(pBegin, pEnd, nShared);
    } else if (nWord + 1 < kWords) {
      sortByWord(pBegin, pEnd, nWord + 1, nDepth);
    } else {
      sortGroup(pBegin, pEnd, nShared);
    }
  }

  // A least-significant-digit radix sort on one word, a byte per pass; a byte that all
  // entries share is neither counted nor passed over, so ASCII names skip their high bytes.
  void radixSortByWord(Keyed* pBegin, Keyed* pEnd, std::size_t nWord) {
    const auto nCount = static_cast<std::size_t>(pEnd - pBegin);
    // The bytes in which the words differ, found first, are the only ones counted.
    std::uint64_t nDiffer = 0;
    for (const Keyed* p = pBegin; p != pEnd; ++p) nDiffer |= p->words[nWord] ^ pBegin->words[nWord];
    std::array<std::size_t, 8> passes{};
    std::size_t nPasses = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      if ((nDiffer >> (8 * b)) & 0xFF) passes[nPasses++] = b;
    }
    // Only the rows of the passes made are cleared: for a group of a hundred or two entries,
    // clearing all 8 KiB of counts costs about what counting them does.
    std::array<std::array<std::uint32_t, 256>, 8> counts;
    for (std::size_t k = 0; k < nPasses; ++k) counts[k].fill(0);
    for (const Keyed* p = pBegin; p != pEnd; ++p) {
      const std::uint64_t nWordValue = p->words[nWord];
      for (std::size_t k = 0; k < nPasses; ++k) ++counts[k][(nWordValue >> (8 * passes[k])) & 0xFF];
    }
    Keyed* pFrom = pBegin;
    Keyed* pTo = m_pScratch->data() + (pBegin - m_pBase);
    for (std::size_t k = 0; k < nPasses; ++k) {
      const std::size_t b = passes[k];
      std::array<std::uint32_t, 256>& offsets = counts[k];
      std::uint32_t nSum = 0;
      for (std::uint32_t& n : offsets) nSum += std::exchange(n, nSum);
      for (const Keyed* p = pFrom; p != pFrom + nCount; ++p) {
        pTo[offsets[(p->words[nWord] >> (8 * b)) & 0xFF]++] = *p;
      }
      std::swap(pFrom, pTo);
    }
    if (pFrom != pBegin) std::copy(pFrom, pFrom + nCount, pBegin);
  }

  // Entries that share their first nDepth units, by comparing the rest, then the spelling.
  void sortByName(Keyed* pBegin, Keyed* pEnd, std::size_t nDepth) const {
    std::sort(pBegin, pEnd, [&](const Keyed& a, const Keyed& b) {
      const int nOrder = compareFrom(a, b, nDepth);
      return nOrder != 0 ? nOrder < 0 : m_names.name(a.place) < m_names.name(b.place);
    });
  }

  void sortBySpelling(Keyed* pBegin, Keyed* pEnd) const {
    std::sort(pBegin, pEnd, [&](const Keyed& a, const Keyed& b) {
      return m_names.name(a.place) < m_names.name(b.place);
    });
  }

  const platform::NameList& m_names;
  const LowerCaseTable& m_lower;
  const Keyed* m_pBase;
  std::vector<Keyed>* m_pEntries;  // where the entries are sorted: the space's or its scratch
  std::vector<Keyed>* m_pScratch;  // the radix sort's second buffer, at the same offsets
  platform::NamePlace* m_pOrder = nullptr;  // the list order a split sort writes
  // More threads than processors only take turns: on two processors eight sorting threads
  // were slower than two.
  std::size_t m_nThreads;
};

}  // namespace

void keyAhead(const platform::NameList& names, std::size_t nFirst, const LowerCaseTable& lower,
              SortSpace& space, std::uint64_t nPass) {
  if (nFirst == 0) {
    space.nKeyedPass = nPass;
  } else if (space.nKeyedPass != nPass || space.nKeyed != nFirst) {
    space.nKeyedPass = 0;  // a call was missed: the sort loads the keys itself
    return;
  }
  space.entries.resize(names.size());
  const Sorter sorter(names, lower, space.entries, nullptr, 1);
  sorter.placeAndLoad(space.entries.data() + nFirst, space.entries.data() + names.size());
  space.nKeyed = names.size();
}

std::vector<platform::NamePlace> sortedOrder(const platform::NameList& names,
                                             const LowerCaseTable& lower, SortSpace& space,
                                             std::size_t nProcessors, std::uint64_t nPass) {
  const bool bKeyed = nPass != 0 && space.nKeyedPass == nPass && space.nKeyed == names.size();
  space.nKeyed = 0;
  space.nKeyedPass = 0;
  // A list far smaller than the one the space was grown for gives the room back, so that one
  // huge directory does not hold its sort's memory for good (after the sort, where the keys
  // were loaded into it already).
  const bool bTooRoomy = space.entries.capacity() > 4 * names.size() + 4096;
  if (bTooRoomy && !bKeyed) space = SortSpace();
  std::vector<Keyed>& entries = space.entries;
  entries.resize(names.size());
  Sorter sorter(names, lower, entries, &space.scratch, nProcessors);
  Keyed* const pBegin = entries.data();
  std::vector<platform::NamePlace> order(entries.size());
  if (entries.size() < kSplitSize) {
    if (bKeyed) {
      sorter.sortKeyed(pBegin, pBegin + entries.size());
    } else {
      sorter.placeInOrder(pBegin, pBegin + entries.size());
      sorter.sortGroup(pBegin, pBegin + entries.size(), 0);
    }
    std::transform(entries.begin(), entries.end(), order.begin(),
                   [](const Keyed& entry) { return entry.place; });
  } else {
    sorter.sortSplit(pBegin, pBegin + entries.size(), bKeyed, order.data());
  }
  if (bTooRoomy && bKeyed) space = SortSpace();
  return order;
}

}  // namespace velmora::browse
