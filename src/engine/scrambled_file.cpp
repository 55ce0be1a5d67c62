#include "engine/scrambled_file.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/file_primitives.h"
#include "platform/free_memory.h"
#include "platform/notice.h"
#include "text/byte_blocks.h"

namespace qg {

namespace {

// Fixed words of the container format. Every sum below is taken modulo 2^32
// (std::uint32_t arithmetic) and a byte written is the low 8 bits of its value.
constexpr std::uint32_t kNameSumBase = 608340;
constexpr std::uint32_t kNameCheckMask = 0x83297346;
constexpr std::uint32_t kNameCheckShift = 3315078;
constexpr std::uint32_t kPadShift = 159528774;
constexpr std::uint32_t kPadModulus = 77;
constexpr std::uint32_t kHeaderBytes = 273;  // words, key block, key sum and name check
constexpr std::uint32_t kLengthMask = 0x57034289;
constexpr std::uint32_t kOffsetMask = 0x08923045;
constexpr std::uint32_t kKeySumBase = 624436;
constexpr std::uint32_t kKeySumShift = 2089523900;
constexpr std::uint32_t kKeySumMask = 0x89172464;
constexpr std::uint32_t kNameBlockShift = 1432;
constexpr std::uint32_t kPadAdd = 2192;
constexpr std::uint32_t kPayloadAdd = 624436;
constexpr std::uint32_t kPayloadStep = 7;
constexpr std::uint32_t kChecksumBase = 388;
constexpr std::uint32_t kChecksumMask = 0x93460982;
constexpr std::uint32_t kChecksumAdd = 604231;

constexpr std::size_t kKeyStreamBytes = 256;
constexpr std::size_t kExtraKeyLimit = 256;  // an extra key this long counts as none
constexpr std::uint32_t kKeyBlockStart = 98;
constexpr std::uint32_t kPadKeyStart = 45;
constexpr std::uint32_t kPayloadKeyStart = 24;
constexpr std::uint32_t kNameKeyStart = 18;
constexpr std::uint32_t kKeyBlockStep = 23;
constexpr std::int64_t kKeyBlockPosition = 8;
constexpr std::int64_t kNameCheckPosition = 268;
constexpr std::int64_t kChecksumBytes = 4;

// The fixed key text with its terminating zero; the padding always uses index 8.
constexpr std::array<std::uint8_t, 23> kFixedKey = {'k', '7', '#', 'Q', 'm', '2', '%', 'x',
                                                    'T', '9', 'w', '!', 'L', 'p', '4', '$',
                                                    'Z', 'r', '8', '&', 'N', 'v', 0};
constexpr std::size_t kPadKeyIndex = 8;

using KeyStream = std::array<std::uint8_t, kKeyStreamBytes>;

std::uint8_t byteAt(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

// The values derived from the file name alone.
struct NameValues {
  std::uint32_t h = 0;
  std::uint32_t t = 0;
  std::uint32_t pad = 0;
  std::uint32_t off = 0;
};

NameValues nameValues(std::string_view name) {
  NameValues v;
  v.h = kNameSumBase;
  for (std::size_t i = 0; i < name.size(); ++i)
    v.h += byteAt(name, i) * static_cast<std::uint32_t>(i);
  v.t = (v.h ^ kNameCheckMask) - kNameCheckShift;
  v.pad = (v.t - kPadShift) % kPadModulus;
  v.off = kHeaderBytes + static_cast<std::uint32_t>(name.size()) + v.pad;
  return v;
}

// The name is a single path component the engine can also place in the file:
// not empty, no separator, no zero byte (the stored name ends at its zero).
bool usableName(std::string_view name) {
  return !name.empty() && name.size() <= std::numeric_limits<std::uint8_t>::max() &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

KeyStream keyStream(std::string_view name, std::string_view extraKey) {
  KeyStream k{};
  std::size_t e = std::min(extraKey.size(), kExtraKeyLimit);
  e = std::min(e, extraKey.substr(0, e).find('\0'));
  if (e == 0 || e == kExtraKeyLimit) {
    k[0] = 0x01;
    k[1] = 0x32;
    e = 2;
  } else {
    for (std::size_t j = 0; j < e; ++j) k[j] = byteAt(extraKey, j);
  }
  // Later passes read the values the first pass left in place.
  std::size_t written = 0;
  for (std::uint32_t r = 1; written < kKeyStreamBytes; ++r) {
    const std::uint32_t a = 7 * r;
    for (std::size_t j = 0; j < e && written < kKeyStreamBytes; ++j) {
      k[written++] = static_cast<std::uint8_t>(k[j] + a + 23 * static_cast<std::uint32_t>(j + 1));
    }
  }
  std::uint32_t c = 123;
  for (std::size_t j = 0; j < name.size(); ++j) c += byteAt(name, j);
  for (std::size_t i = 0, j = 0; i < kKeyStreamBytes; ++i, ++c) {
    const auto mixed = static_cast<std::uint8_t>(k[i] ^ byteAt(name, j) ^ (c & 0xFF));
    k[i] = mixed != 0 ? mixed : 0x2A;
    if (++j == name.size()) j = 0;
  }
  return k;
}

std::uint8_t encodePayloadByte(const KeyStream& k, std::uint32_t i, std::uint8_t d) {
  return static_cast<std::uint8_t>((d ^ k[(kPayloadKeyStart + i) & 0xFF]) + kPayloadAdd +
                                   kPayloadStep * i);
}

std::uint8_t decodePayloadByte(const KeyStream& k, std::uint32_t i, std::uint8_t stored) {
  return static_cast<std::uint8_t>(
      k[(kPayloadKeyStart + i) & 0xFF] ^
      static_cast<std::uint8_t>(stored - kPayloadAdd - kPayloadStep * i));
}

// Payload byte i is scrambled with K[(24 + i) mod 256] and the low byte of
// 624436 + 7i; both repeat every 256 bytes, so one period of each is kept and
// the bulk loops run over plain arrays (which the compiler vectorises).
struct PayloadMasks {
  std::array<std::uint8_t, kKeyStreamBytes> key{};
  std::array<std::uint8_t, kKeyStreamBytes> add{};
};

PayloadMasks payloadMasks(const KeyStream& k) {
  PayloadMasks masks;
  for (std::uint32_t j = 0; j < kKeyStreamBytes; ++j) {
    masks.key[j] = k[(kPayloadKeyStart + j) & 0xFF];
    masks.add[j] = static_cast<std::uint8_t>(kPayloadAdd + kPayloadStep * j);
  }
  return masks;
}

// Encodes plain into out (same size). Returns the sum of plain[i] x i.
std::uint32_t encodePayload(const PayloadMasks& masks, std::span<const std::uint8_t> plain,
                            std::uint8_t* out) {
  std::uint32_t sum = 0;
  for (std::size_t base = 0; base < plain.size(); base += kKeyStreamBytes) {
    const std::size_t count = std::min(kKeyStreamBytes, plain.size() - base);
    std::uint32_t bytes = 0;
    std::uint32_t weighted = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint8_t d = plain[base + j];
      out[base + j] = static_cast<std::uint8_t>((d ^ masks.key[j]) + masks.add[j]);
      bytes += d;
      weighted += d * static_cast<std::uint32_t>(j);
    }
    sum += weighted + static_cast<std::uint32_t>(base) * bytes;
  }
  return sum;
}

// Decodes block[0, count) with the masks from their start; adds the decoded
// bytes to bytes and each times its place in the block to weighted.
inline void decodeBlock(const PayloadMasks& masks, std::uint8_t* block, std::size_t count,
                        std::uint32_t& bytes, std::uint32_t& weighted) {
  for (std::size_t j = 0; j < count; ++j) {
    const auto d = static_cast<std::uint8_t>(static_cast<std::uint8_t>(block[j] - masks.add[j]) ^
                                             masks.key[j]);
    block[j] = d;
    bytes += d;
    // d times j is below 2^16: the product fits 16 bits before it is added.
    weighted += static_cast<std::uint16_t>(d * static_cast<std::uint16_t>(j));
  }
}

ByteBlock loadBlock(const std::uint8_t* at) {
  return loadByteBlock(reinterpret_cast<const char*>(at));
}

// decodeBlock over a whole period, sixteen bytes a step. Its weighted sum,
// the sum of (16b + k) x d over the bytes d at place k of step b, is 16 x the
// sum of b x (step b's bytes) plus the sum of k x (the bytes at place k). The
// sums per place (at most 16 x 255) and their step-weighted sums (at most
// 120 x 255) fit 16 bits, so they add up in the 16-bit lanes of two vectors
// (places 0-7 and 8-15) and are added together once at the end.
void decodePeriod(const PayloadMasks& masks, std::uint8_t* period, std::uint32_t& bytes,
                  std::uint32_t& weighted) {
  typedef std::uint16_t Lanes __attribute__((vector_size(kByteBlockSize)));
  typedef std::uint8_t HalfBlock __attribute__((vector_size(kByteBlockSize / 2)));
  constexpr std::size_t kSteps = kKeyStreamBytes / kByteBlockSize;
  constexpr std::size_t kLanes = kByteBlockSize / 2;
  Lanes placeLow{};
  Lanes placeHigh{};
  Lanes stepLow{};
  Lanes stepHigh{};
  for (std::size_t step = 0; step < kSteps; ++step) {
    const std::size_t at = step * kByteBlockSize;
    const ByteBlock plain =
        static_cast<ByteBlock>((loadBlock(period + at) - loadBlock(masks.add.data() + at)) ^
                               loadBlock(masks.key.data() + at));
    storeByteBlock(reinterpret_cast<char*>(period + at), plain);
    const Lanes low = __builtin_convertvector(
        static_cast<HalfBlock>(__builtin_shufflevector(plain, plain, 0, 1, 2, 3, 4, 5, 6, 7)),
        Lanes);
    const Lanes high = __builtin_convertvector(
        static_cast<HalfBlock>(__builtin_shufflevector(plain, plain, 8, 9, 10, 11, 12, 13, 14, 15)),
        Lanes);
    placeLow += low;
    placeHigh += high;
    stepLow += low * static_cast<std::uint16_t>(step);
    stepHigh += high * static_cast<std::uint16_t>(step);
  }
  std::uint32_t stepWeighted = 0;
  for (std::size_t k = 0; k < kLanes; ++k) {
    bytes += static_cast<std::uint32_t>(placeLow[k]) + placeHigh[k];
    weighted += static_cast<std::uint32_t>(k) * placeLow[k] +
                static_cast<std::uint32_t>(k + kLanes) * placeHigh[k];
    stepWeighted += static_cast<std::uint32_t>(stepLow[k]) + stepHigh[k];
  }
  weighted += static_cast<std::uint32_t>(kByteBlockSize) * stepWeighted;
}

// Decodes stored in place. Returns the sum of plain[i] x i.
std::uint32_t decodePayload(const PayloadMasks& masks, std::span<std::uint8_t> stored) {
  std::uint32_t sum = 0;
  for (std::size_t base = 0; base < stored.size(); base += kKeyStreamBytes) {
    std::uint32_t bytes = 0;
    std::uint32_t weighted = 0;
    if (stored.size() - base >= kKeyStreamBytes) {
      decodePeriod(masks, stored.data() + base, bytes, weighted);
    } else {
      decodeBlock(masks, stored.data() + base, stored.size() - base, bytes, weighted);
    }
    sum += weighted + static_cast<std::uint32_t>(base) * bytes;
  }
  return sum;
}

std::uint32_t encodeChecksum(std::uint32_t s) {
  return (s ^ kChecksumMask) + kChecksumAdd;
}
std::uint32_t decodeChecksum(std::uint32_t word) {
  return (word - kChecksumAdd) ^ kChecksumMask;
}
std::uint32_t encodeLength(std::uint32_t n, std::uint32_t h) {
  return (n + h) ^ kLengthMask;
}
std::uint32_t decodeLength(std::uint32_t word, std::uint32_t h) {
  return (word ^ kLengthMask) - h;
}

// The byte of the key block at step k.
std::uint8_t keyBlockByte(const KeyStream& key, std::string_view name, std::uint32_t h,
                          std::uint32_t step) {
  const std::uint32_t p = (kKeyBlockStart + step) & 0xFF;
  const std::uint32_t s = h + kKeyBlockStep * step;
  return static_cast<std::uint8_t>((key[p] ^ byteAt(name, step % name.size())) + s);
}

void appendWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Opens the file and checks its first two words against its real size. The
// sum is taken in 64 bits: modulo 2^32 a hostile header could pair a huge n
// with a small offset. On success n + off + 4 is the file size, so both lie
// inside the file.
bool checkOpened(const NameValues& v, FileHandle& file, std::uint32_t& n, std::uint32_t& off) {
  const std::int64_t size = file.size();
  if (size < 2 * kChecksumBytes || !file.seek(0)) return false;
  n = decodeLength(static_cast<std::uint32_t>(readWord(file)), v.h);
  off = (static_cast<std::uint32_t>(readWord(file)) ^ kOffsetMask) + v.h;
  return static_cast<std::int64_t>(n) + static_cast<std::int64_t>(off) == size - kChecksumBytes;
}

bool openChecked(const std::string& path, const NameValues& v, FileHandle& file, std::uint32_t& n,
                 std::uint32_t& off) {
  return openExisting(path, file) && checkOpened(v, file, n, off);
}

// Reads and checks the payload of the open file into out; false (out empty)
// when the header does not match the size or the checksum fails.
bool readOpened(FileHandle& file, const std::string& name, std::string_view extraKey,
                std::vector<std::uint8_t>& out) {
  out.clear();
  std::uint32_t n = 0;
  std::uint32_t off = 0;
  if (!checkOpened(nameValues(name), file, n, off)) return false;
  // n is bounded by the file's real size here, never by the header alone.
  platform::reserveForWriting(out, n);
  out.resize(n);
  if (!file.seek(off) || !readExact(file, out)) {
    out.clear();
    return false;
  }
  const std::uint32_t stored = static_cast<std::uint32_t>(readWord(file));
  const std::uint32_t s =
      kChecksumBase + decodePayload(payloadMasks(keyStream(name, extraKey)), out);
  if (decodeChecksum(stored) != s) {
    out.clear();
    return false;
  }
  return true;
}

// The whole container for payload; false when the payload is too long for it.
bool encodeContainer(const std::string& name, std::string_view extraKey,
                     std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& bytes) {
  const NameValues v = nameValues(name);
  // The stored length is a 32-bit word and the file must stay addressable by it.
  const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max() - v.off - 4;
  if (payload.size() > largest) return false;
  const auto n = static_cast<std::uint32_t>(payload.size());
  const KeyStream k = keyStream(name, extraKey);

  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(v.off) + n + kChecksumBytes);
  appendWord(bytes, encodeLength(n, v.h));
  appendWord(bytes, (v.off - v.h) ^ kOffsetMask);
  std::uint32_t g = kKeySumBase;
  for (std::uint32_t step = 0; step < kKeyStreamBytes; ++step) {
    bytes.push_back(keyBlockByte(k, name, v.h, step));
    const std::uint32_t p = (kKeyBlockStart + step) & 0xFF;
    g += k[p] * p;
  }
  appendWord(bytes, (g - kKeySumShift) ^ kKeySumMask);
  appendWord(bytes, v.t);
  for (std::size_t j = 0, p = kNameKeyStart; j <= name.size(); ++j) {
    const std::uint8_t c = j < name.size() ? byteAt(name, j) : 0;
    bytes.push_back(static_cast<std::uint8_t>((c ^ kFixedKey[p]) - kNameBlockShift));
    if (++p == kFixedKey.size()) p = 0;
  }
  for (std::uint32_t i = 0; i < v.pad; ++i) {
    const std::uint8_t key = k[(kPadKeyStart + i) & 0xFF];
    bytes.push_back(static_cast<std::uint8_t>((key ^ kFixedKey[kPadKeyIndex]) + kPadAdd));
  }
  const std::size_t start = bytes.size();
  bytes.resize(start + n);
  const std::uint32_t s = kChecksumBase + encodePayload(payloadMasks(k), payload, &bytes[start]);
  appendWord(bytes, encodeChecksum(s));
  return true;
}

bool writeOpened(FileHandle& file, std::span<const std::uint8_t> bytes) {
  return file.seek(0) && writeBytes(file, bytes) &&
         file.truncate(static_cast<std::int64_t>(bytes.size()));
}

// The "Error" notice of a refused patch: its digit where a window shows it,
// a sentence naming the file on stderr.
void notice(std::string_view digit, const std::string& path, std::string_view problem) {
  platform::showFileNotice("Error", digit, path, problem);
}

}  // namespace

std::int64_t scrambledProbe(const std::string& directory, const std::string& name,
                            std::string_view /*extraKey*/) {
  if (!usableName(name)) return -1;
  FileHandle file;
  std::uint32_t n = 0;
  std::uint32_t off = 0;
  if (!openChecked(joinPath(directory, name), nameValues(name), file, n, off)) return -1;
  return n;
}

std::int64_t scrambledRead(const std::string& directory, const std::string& name,
                           std::string_view extraKey, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!usableName(name)) return -1;
  FileHandle file;
  if (!openExisting(joinPath(directory, name), file)) return -1;
  if (!readOpened(file, name, extraKey, out)) return -1;
  return static_cast<std::int64_t>(out.size());
}

int scrambledTryRead(const std::string& directory, const std::string& name,
                     std::string_view extraKey, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!usableName(name)) return -1;
  FileHandle file;
  switch (platform::openLocked(joinPath(directory, name), false, file)) {
    case platform::OpenStatus::Opened:
      return readOpened(file, name, extraKey, out) ? 1 : -1;
    case platform::OpenStatus::Busy:
      return 0;
    default:
      return -1;
  }
}

ScrambledProblem scrambledDiagnose(const std::string& directory, const std::string& name,
                                   std::string_view extraKey) {
  if (!usableName(name)) return ScrambledProblem::CannotOpen;
  const NameValues v = nameValues(name);
  FileHandle file;
  if (!openExisting(joinPath(directory, name), file)) return ScrambledProblem::CannotOpen;
  const std::int64_t size = file.size();
  if (size >= kNameCheckPosition + kChecksumBytes && file.seek(kNameCheckPosition) &&
      ((static_cast<std::uint32_t>(readWord(file)) + kNameCheckShift) ^ kNameCheckMask) != v.h) {
    return ScrambledProblem::Name;
  }
  file.close();
  std::uint32_t n = 0;
  std::uint32_t off = 0;
  if (!openChecked(joinPath(directory, name), v, file, n, off)) return ScrambledProblem::Length;
  file.close();
  std::vector<std::uint8_t> payload;
  if (scrambledRead(directory, name, extraKey, payload) < 0) return ScrambledProblem::Checksum;
  return ScrambledProblem::None;
}

int scrambledWrite(const std::string& directory, const std::string& name, std::string_view extraKey,
                   std::span<const std::uint8_t> payload) {
  if (!usableName(name)) return -1;
  std::vector<std::uint8_t> bytes;
  if (!encodeContainer(name, extraKey, payload, bytes)) return -1;
  FileHandle file;
  // Settings, boxes and filter profiles hold passwords: readable by the owner only.
  if (!openExclusive(joinPath(directory, name), file, kScrambledFileMode)) return -1;
  return writeOpened(file, bytes) ? 0 : -1;
}

ScrambledUpdate scrambledUpdate(const std::string& directory, const std::string& name,
                                std::string_view extraKey, const PayloadChange& change) {
  if (!usableName(name)) return ScrambledUpdate::Failed;
  const std::string path = joinPath(directory, name);
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> bytes;
  FileHandle file;
  const bool existed = openExisting(path, file);
  if (!existed) {
    // Nothing is created unless the change has something to write.
    if (!change(payload, false)) return ScrambledUpdate::Unchanged;
    if (!openExclusive(path, file, kScrambledFileMode)) return ScrambledUpdate::Failed;
  }
  if (file.size() != 0) {
    // Also a file created meanwhile by another writer: its contents count,
    // not the empty list.
    if (!readOpened(file, name, extraKey, payload)) return ScrambledUpdate::Damaged;
    if (!change(payload, true)) return ScrambledUpdate::Unchanged;
  } else if (existed) {
    // Another writer creates the file before it takes the lock, so an empty
    // file may be one it has not written yet: it holds no list, and reading
    // it as damaged would drop this change.
    if (!change(payload, false)) return ScrambledUpdate::Unchanged;
  }
  if (!encodeContainer(name, extraKey, payload, bytes) || !writeOpened(file, bytes)) {
    return ScrambledUpdate::Failed;
  }
  return ScrambledUpdate::Written;
}

int scrambledPatch(const std::string& directory, const std::string& name, std::string_view extraKey,
                   std::uint32_t position, std::span<const std::uint8_t> bytes) {
  FileHandle file;
  const std::string path = joinPath(directory, name);
  if (!usableName(name) || !openExisting(path, file)) {
    notice("1", path, "cannot be opened, left as it is");
    return -1;
  }
  const NameValues v = nameValues(name);
  if (!file.seek(kNameCheckPosition) ||
      ((static_cast<std::uint32_t>(readWord(file)) + kNameCheckShift) ^ kNameCheckMask) != v.h) {
    notice("2", path, "damaged (written under another name), left as it is");
    return -1;
  }
  // Besides the position, the stored length and offset must describe this
  // file's real size: patching a damaged file would write at a made-up place.
  const std::int64_t size = file.size();
  std::uint32_t n = 0;
  std::uint32_t off = 0;
  if (!file.seek(0)) {
    notice("3", path, "damaged (length), left as it is");
    return -1;
  }
  n = decodeLength(static_cast<std::uint32_t>(readWord(file)), v.h);
  off = (static_cast<std::uint32_t>(readWord(file)) ^ kOffsetMask) + v.h;
  const std::uint64_t end = std::uint64_t{position} + bytes.size();
  if (position > n || off != v.off || static_cast<std::int64_t>(n) + off != size - kChecksumBytes ||
      end > std::numeric_limits<std::uint32_t>::max()) {
    notice("3", path, "damaged (length), left as it is");
    return -1;
  }
  const KeyStream k = keyStream(name, extraKey);
  std::array<std::uint8_t, kKeyStreamBytes> block{};
  if (!file.seek(kKeyBlockPosition) || !readExact(file, block)) {
    notice("4", path, "damaged (key block: another name or extra key), left as it is");
    return -1;
  }
  for (std::uint32_t step = 0; step < kKeyStreamBytes; ++step) {
    if (block[step] != keyBlockByte(k, name, v.h, step)) {
      notice("4", path, "damaged (key block: another name or extra key), left as it is");
      return -1;
    }
  }

  // Take the checksum off the end, adjust it for every byte replaced or
  // appended, and put it back behind the new end.
  if (!file.seek(size - kChecksumBytes)) return -1;
  std::uint32_t s = decodeChecksum(static_cast<std::uint32_t>(readWord(file)));
  if (!file.truncate(size - kChecksumBytes)) return -1;
  const std::uint32_t replaced =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes.size(), n - position));
  std::vector<std::uint8_t> stored(replaced);
  if (!file.seek(std::int64_t{off} + position) || !readExact(file, stored)) return -1;
  std::vector<std::uint8_t> encoded(bytes.size());
  for (std::uint32_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t at = position + i;
    if (i < replaced) s -= decodePayloadByte(k, at, stored[i]) * at;
    encoded[i] = encodePayloadByte(k, at, bytes[i]);
    s += bytes[i] * at;
  }
  const auto newLength = static_cast<std::uint32_t>(std::max<std::uint64_t>(n, end));
  if (!file.seek(std::int64_t{off} + position) || !writeBytes(file, encoded) ||
      !file.seek(std::int64_t{off} + newLength) || !writeWord(file, encodeChecksum(s)) ||
      !file.seek(0) || !writeWord(file, encodeLength(newLength, v.h))) {
    return -1;
  }
  return 0;
}

}  // namespace qg
