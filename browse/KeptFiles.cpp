/*
 * Lower-cases the two kept names once, at construction, so that each later test is a plain
 * comparison with a name its caller has lower-cased.
 */
#include "browse/KeptFiles.h"

namespace velmora::browse {
namespace {

bool isTemporaryOf(TextView sLowerName, TextView sLowerKept) {
  // The size test comes first to keep the index in range; it also refuses "maxdir.txt.", where
  // nothing follows the dot.
  return sLowerName.size() > sLowerKept.size() + 1 && sLowerName[sLowerKept.size()] == u'.' &&
         sLowerName.starts_with(sLowerKept);
}

}  // namespace

KeptFiles::KeptFiles(platform::Services& services)
    : m_sLowerSettings(services.toLower(Text(kSettingsFileName))),
      m_sLowerListing(services.toLower(Text(kListingFileName))) {}

bool KeptFiles::isTemporary(TextView sLowerName) const {
  return isTemporaryOf(sLowerName, m_sLowerSettings) || isTemporaryOf(sLowerName, m_sLowerListing);
}

bool KeptFiles::isKept(TextView sLowerName) const {
  return sLowerName == m_sLowerSettings || sLowerName == m_sLowerListing || isTemporary(sLowerName);
}

}  // namespace velmora::browse
