// Text that reaches a file writer in pieces, cut again so that no surrogate pair is split: a
// high surrogate that ends a piece waits for the next one, so that an encoder always sees a
// pair whole and a lone surrogate only where the text itself has one.
#pragma once

#include "platform/Text.h"

namespace velmora::platform {

class WholePairs {
 public:
  /// Calls encode(TextView) for what of sPiece can be encoded now, in order.
  template <typename Encode>
  void add(TextView sPiece, Encode&& encode) {
    if (m_nHeld != 0 && !sPiece.empty()) {
      const char16_t held[] = {m_nHeld, sPiece[0]};
      const bool bPair = isLowSurrogate(sPiece[0]);
      m_nHeld = 0;
      encode(TextView(held, bPair ? 2 : 1));
      if (bPair) sPiece.remove_prefix(1);
    }
    if (!sPiece.empty() && isHighSurrogate(sPiece.back())) {
      m_nHeld = sPiece.back();
      sPiece.remove_suffix(1);
    }
    if (!sPiece.empty()) encode(sPiece);
  }
  /// Calls encode for a high surrogate still waiting: the text ended with a lone one.
  template <typename Encode>
  void finish(Encode&& encode) {
    if (m_nHeld == 0) return;
    const char16_t held[] = {m_nHeld};
    m_nHeld = 0;
    encode(TextView(held, 1));
  }

 private:
  char16_t m_nHeld = 0;
};

}  // namespace velmora::platform
