// Text files on POSIX are UTF-8: what writeTextFile puts on disk is toUtf8 of the text, also
// where a character falls on the boundary of the chunks in which a big file is written.
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

class TextFileTest : public ShareTest {};

TEST_F(TextFileTest, TheBytesAreTheTextsUtf8AcrossChunkBoundaries) {
  const Text sMixed = u"a\u00e9\u20ac\U0001F600\xD800z\xDC00\r\n";  // lone surrogates too
  const Text sPath = ownDos() + u"\\Big.txt";
  // Fillers that put each kind of character before, on and after a 64 KiB boundary, and the
  // 131,072-unit boundary of a 256 KiB buffer of UTF-16 units.
  std::vector<std::size_t> fillers;
  for (std::size_t nFiller = 65530; nFiller <= 65538; ++nFiller) fillers.push_back(nFiller);
  for (std::size_t nFiller = 131062; nFiller <= 131074; ++nFiller) fillers.push_back(nFiller);
  for (const std::size_t nFiller : fillers) {
    Text sText(nFiller, u'x');
    sText += sMixed;
    sText += Text(70000, u'\u0416');
    sText += u'\xD83D';  // a high surrogate at the very end
    user().writeTextFile(sPath, sText);
    EXPECT_EQ(readFile(own("Big.txt")), toUtf8(sText)) << nFiller;
  }
}

}  // namespace
}  // namespace velmora::testing
