// Running an io_context in a test until something has happened, with a time limit.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>

namespace velmora::irc::testing {

/// Runs handlers until done() holds or the time is up; returns done().
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace velmora::irc::testing
