// The name a file offered by its URL is saved under: nothing of the URL's path or encoding
// leads out of the received folder or misleads the terminal.
#include <gtest/gtest.h>

#include "hosts/xmpp/UrlFileName.h"

namespace velmora::xmpp {
namespace {

TEST(UrlFileName, KeepsOnlyASafeNameOfTheLastSegment) {
  struct Case {
    const char* pUrl;
    const char* pName;
  };
  const Case cases[] = {
      {"https://u.a.test/file_share/abc/photo.bin", "photo.bin"},
      {"https://u.a.test/file_share/abc/Read%20Me.txt?x=1#y", "Read Me.txt"},
      {"https://u.a.test/f/R%C3%A9sum%C3%A9.txt", "Résumé.txt"},
      {"https://u.a.test/f/..%2F..%2Fetc%2Fpasswd", "passwd"},
      {"https://u.a.test/f/..%5Cboot.ini", "boot.ini"},
      {"https://u.a.test/f/%2E%2E", "received-file"},
      {"https://u.a.test/f/.hidden", "hidden"},
      {"https://u.a.test/f/evil%0A%1B%5B31mname", "evil[31mname"},
      {"https://u.a.test/f/a%E2%80%AEtxt.exe", "atxt.exe"},
      {"https://u.a.test/f/", "received-file"},
      {"https://u.a.test", "received-file"},
      {"https://u.a.test/f/100%", "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileNameOfUrl(c.pUrl), c.pName) << c.pUrl;
}

}  // namespace
}  // namespace velmora::xmpp
