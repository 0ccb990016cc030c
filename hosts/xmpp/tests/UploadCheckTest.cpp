// Whether a file can go through the account's upload service, and what a server without one
// makes the host say.
#include <gtest/gtest.h>

#include "hosts/xmpp/UploadCheck.h"

namespace velmora::xmpp {
namespace {

TEST(UploadCheck, SaysWhyAFileCannotBeUploaded) {
  const UploadService limited{"upload.a.test", 1024};
  const UploadService unlimited{"upload.a.test", std::nullopt};
  struct Case {
    std::optional<UploadService> service;
    bool bSearchEnded;
    std::uint64_t nSize;
    const char* pForUser;  // a part of the user's line; null: the upload goes ahead
    const char* pForContact;
  };
  const Case cases[] = {
      {std::nullopt, true, 10, "your server offers no file upload", "offers no file upload"},
      {std::nullopt, false, 10, "still being looked for", "ask again in a moment"},
      {limited, true, 2048, "takes at most 1.0 KiB", "too large"},
      {limited, true, 1024, nullptr, nullptr},
      {unlimited, true, 1ull << 40, nullptr, nullptr},
      // A service found before the search ended is used at once.
      {limited, false, 10, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nSize) + (c.bSearchEnded ? " ended" : " searching"));
    const auto refusal = refuseUpload(c.service, c.bSearchEnded, "Notes.txt", c.nSize);
    ASSERT_EQ(refusal.has_value(), c.pForUser != nullptr);
    if (!refusal) continue;
    EXPECT_NE(refusal->sForUser.find(c.pForUser), std::string::npos) << refusal->sForUser;
    EXPECT_NE(refusal->sForUser.find("Notes.txt"), std::string::npos) << refusal->sForUser;
    EXPECT_NE(refusal->sForContact.find(c.pForContact), std::string::npos) << refusal->sForContact;
    EXPECT_NE(refusal->sForContact.find("Notes.txt"), std::string::npos) << refusal->sForContact;
  }
}

TEST(UploadCheck, ATransferBeyondTheLimitIsSaidSo) {
  hosts::TransferLimits limits;
  limits.nMaxTransfers = 2;
  const UploadRefusal refusal = refuseBusyUpload("Notes\x1b.txt", limits);
  EXPECT_EQ(refusal.sForUser,
            "cannot send Notes.txt now: the limit of 2 transfers at once is reached "
            "(--max-transfers)");
  EXPECT_NE(refusal.sForContact.find("Notes\x1b.txt"), std::string::npos);
  EXPECT_NE(refusal.sForContact.find("ask again in a moment"), std::string::npos);
}

}  // namespace
}  // namespace velmora::xmpp
