#include "engine/file_change_check.h"

namespace qg {

FileLook lookAtFile(const std::string& path) {
  FileLook look;
  // The clock before the status: a write after the status is stamped no
  // earlier than this time less one tick.
  look.at = std::chrono::system_clock::now();
  look.present = platform::fileStatus(path, look.status);
  return look;
}

bool FileChangeCheck::unchanged(const FileLook& now) const {
  if (!noted_ || !noted_->present || !now.present || !(noted_->status == now.status)) return false;
  const auto modified =
      platform::fileTimePoint(noted_->status.modifiedSeconds, noted_->status.modifiedNanoseconds);
  // A modification time from the future (the clock set back) never settles.
  return noted_->at - modified > kTimestampSettle;
}

}  // namespace qg
