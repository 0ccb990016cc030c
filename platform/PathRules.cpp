/*
 * Cuts, joins and normalizes paths by looking only at backslashes, the colon and the length.
 */
#include "platform/PathRules.h"

namespace velmora::platform {

std::size_t lastCutPosition(TextView sPath) {
  // The test comes before the decrement, so i runs from the last index down to 1, and an empty
  // path skips the loop.
  for (std::size_t i = sPath.size(); i-- > 1;) {
    if (sPath[i] == u'\\') return i;
  }
  return TextView::npos;
}

Text cutForm(TextView sPath) {
  const std::size_t k = lastCutPosition(sPath);
  return Text(k == TextView::npos ? sPath : sPath.substr(0, k));
}

TextView nameOf(TextView sPath) {
  // Unlike lastCutPosition, this counts a backslash in first place: "\A" gives "A".
  const std::size_t k = sPath.rfind(u'\\');
  return k == TextView::npos ? sPath : sPath.substr(k + 1);
}

Text joinPath(TextView sDirectory, TextView sName) {
  Text sPath(sDirectory);
  if (sDirectory.size() > 3) sPath.push_back(u'\\');
  sPath += sName;
  return sPath;
}

Text normalizedDirectory(TextView sPath) {
  Text s(sPath);
  while (s.size() > 3 && s.back() == u'\\') s.pop_back();
  if (s.size() == 2 && s[1] == u':') s.push_back(u'\\');
  return s;
}

}  // namespace velmora::platform
