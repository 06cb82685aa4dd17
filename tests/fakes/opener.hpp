#pragma once
// A recording system opener for tests: keeps every URL it is asked to open, and can be made to
// fail as a handler that cannot be started would.
#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace fakes {

class RecordingOpener : public platform::Opener {
 public:
  base::Status open(std::string_view url) override;

  void fail(bool failing);
  // Every URL asked for, in order (failed launches too).
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
  bool failing_ = false;
};

}  // namespace fakes
