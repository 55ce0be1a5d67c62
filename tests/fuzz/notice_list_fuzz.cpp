// "wizi.inf" from hostile bytes (the workers append to it, the notice window
// marks and removes records, a crash can tear it): records are read one after
// the other until one does not read; every record stays inside the input and
// its texts inside their limit, and a record the writers could have made
// (marker 0, texts within theirs) encodes back to exactly its bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/new_mail_sound.h"
#include "engine/notice_list.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> copy(data, data + size);  // exactly as long as the input
  std::span<const std::uint8_t> rest(copy);
  std::size_t used = 0;
  while (const std::optional<qg::NoticeEntry> entry = qg::decodeNoticeEntry(rest, used)) {
    check(used <= rest.size());
    for (const std::string* text : {&entry->from, &entry->to, &entry->subject}) {
      check(text->size() < qg::kNoticeReadLimit);
    }
    const bool writable = entry->marker == 0 && entry->from.size() <= qg::kNoticeTextLimit &&
                          entry->to.size() <= qg::kNoticeTextLimit &&
                          entry->subject.size() <= qg::kNoticeTextLimit;
    if (writable) {
      const std::vector<std::uint8_t> again =
          qg::noticeRecord(entry->verdict, entry->key, entry->size, entry->minutes, entry->from,
                           entry->to, entry->subject);
      check(again.size() == used && std::equal(again.begin(), again.end(), rest.begin()));
    }
    rest = rest.subspan(used);
  }
  return 0;
}
