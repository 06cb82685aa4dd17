/*
 * Logs each URL under the mutex before deciding the answer, so a launch made to fail is still
 * recorded; one flag turns every later open into a failure.
 */
#include "fakes/opener.hpp"

namespace fakes {

base::Status RecordingOpener::open(std::string_view url) {
  std::lock_guard lock(mu_);
  opened_.emplace_back(url);
  if (failing_) return base::fail("无法启动默认浏览器");
  return base::ok();
}

void RecordingOpener::fail(bool failing) {
  std::lock_guard lock(mu_);
  failing_ = failing;
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

}  // namespace fakes
