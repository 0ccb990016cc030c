// SHA-256 piece by piece: the published vectors, whatever the pieces.
#include "hosts/common/console/Sha256.h"

#include <gtest/gtest.h>

namespace velmora::hosts {
namespace {

// The digest is lower-case hex, compared as text with what finalHex returns.
struct Vector {
  std::string sMessage;
  const char* pDigest;
};

// The lengths are 0, 3, 56, 112 and a million bytes. At 56 the closing bit and the 8-byte length
// no longer fit in the 64-byte block, so the padding spills into a second one.
std::vector<Vector> vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, PublishedVectorsInOnePiece) {
  for (const Vector& vector : vectors()) {
    Sha256 digest;
    digest.update(vector.sMessage);
    EXPECT_EQ(digest.finalHex(), vector.pDigest) << vector.sMessage.substr(0, 20);
  }
}

TEST(Sha256, AnyCutIntoPiecesGivesTheSameDigest) {
  for (const Vector& vector : vectors()) {
    // 63, 64 and 65 stop just short of a 64-byte block, fill it, and run over it.
    for (const std::size_t nPiece : {1u, 3u, 63u, 64u, 65u, 4096u, 65537u}) {
      if (vector.sMessage.size() > 1000 && nPiece < 63) continue;  // a million calls says no more
      Sha256 digest;
      // substr shortens the last piece: 56 bytes by 3 gives 18 full pieces and one of 2. The empty
      // message skips the loop.
      for (std::size_t i = 0; i < vector.sMessage.size(); i += nPiece) {
        digest.update(std::string_view(vector.sMessage).substr(i, nPiece));
      }
      // An empty update, even from a null pointer, must leave the digest as it was.
      digest.update(nullptr, 0);
      EXPECT_EQ(digest.finalHex(), vector.pDigest) << nPiece;
    }
  }
}

TEST(Sha256, StartsOverAfterTheDigest) {
  Sha256 digest;
  digest.update("some other file");
  // Called only for its side effect: the bytes hashed so far must not leak into the next digest.
  digest.finalHex();
  digest.update("abc");
  EXPECT_EQ(digest.finalHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Moving a digest that has already finished must hand over a state ready for a new message.
  Sha256 moved = std::move(digest);
  moved.update("abc");
  EXPECT_EQ(moved.finalHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace velmora::hosts
