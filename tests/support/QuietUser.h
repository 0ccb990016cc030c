// A user for unattended runs (soak, fuzzing): notices are counted, not kept; the configuration
// window stores where it stands at once; the clock moves on a second per reading.
#pragma once

#include <memory>

#include "platform/ForwardingServices.h"

namespace velmora::testing {

class QuietUser final : public platform::ForwardingServices {
 public:
  /// nFirstSecond: the first reading, in seconds since midnight.
  QuietUser(std::shared_ptr<platform::Services> inner, long nFirstSecond)
      : ForwardingServices(std::move(inner)), m_nNextSecond(nFirstSecond) {}

  void showNotice(const Text&) override { ++nNotices; }
  std::unique_ptr<platform::FormSurface> createFormSurface() override {
    return std::make_unique<SetDirectoryAtOnce>();
  }
  platform::LocalTime now() override {
    const long n = m_nNextSecond++;
    return {2026,
            12,
            22,
            static_cast<int>(n / 3600 % 24),
            static_cast<int>(n / 60 % 60),
            static_cast<int>(n % 60)};
  }

  long nNotices = 0;

 private:
  class SetDirectoryAtOnce final : public platform::FormSurface {
    void removeCloseItem() override {}
    void setNormalState() override {}
    void showModal(platform::FormModel& model) override { model.pressSetDirectory(); }
    void hide() override {}
    void refresh() override {}
  };

  long m_nNextSecond;
};

}  // namespace velmora::testing
