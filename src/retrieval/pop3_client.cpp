#include "retrieval/pop3_client.h"

#include <algorithm>
#include <cstring>

#include "engine/file_primitives.h"
#include "retrieval/apop_digest.h"

namespace qg {

namespace {

// Sizes from here up cannot be told apart from the server's "unknown" values.
constexpr std::uint64_t kNumberLimit = 4294967294ULL;

bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// A user name or password that would end the command line early, or start another.
bool breaksCommandLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool replyIsPositive(std::string_view reply) {
  if (reply.size() < 3) return false;
  auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  return reply[0] == '+' && upper(reply[1]) == 'O' && upper(reply[2]) == 'K';
}

std::optional<std::string_view> greetingTimestamp(std::string_view greeting) {
  std::size_t open = greeting.find('<');
  std::size_t close = greeting.find('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2)
    return std::nullopt;
  return greeting.substr(open, close - open + 1);
}

std::optional<std::uint32_t> replyNumber(std::string_view reply, int k) {
  std::size_t end = 0;
  while (end < reply.size() && !isLineEnd(reply[end])) ++end;
  std::string_view line = reply.substr(0, end);
  std::size_t pos = 0;
  std::string_view word;
  for (int index = 0; index <= k; ++index) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    word = line.substr(start, pos - start);
    if (word.empty()) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value >= kNumberLimit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

TransferEnd readMultiline(LineReader& reader, const std::function<bool(std::string_view)>& sink) {
  std::string status;
  if (reader.readLine(status) < 0) return TransferEnd::Broken;
  if (!replyIsPositive(status)) return TransferEnd::Refused;
  switch (reader.readDotTerminated(sink)) {
    case DataEnd::Complete:
      return TransferEnd::Complete;
    case DataEnd::Broken:
      return TransferEnd::Broken;
    case DataEnd::WriteFailed:
      return TransferEnd::WriteFailed;
  }
  return TransferEnd::Broken;
}

// --- PopClient ---------------------------------------------------------------

PopClient::Reply PopClient::command(std::string_view text) {
  if (socket_.sendText(text) < 0) return Reply::SendFailed;
  if (reader_.readLine(reply_) < 0) return Reply::NoReply;
  return replyIsPositive(reply_) ? Reply::Positive : Reply::Negative;
}

int PopClient::login(const std::string& host, int port, std::string_view user,
                     std::string_view password, const LoginOptions& options, EngineFlags* flags) {
  if (flags != nullptr) {
    socket_.stopTest = [flags] {
      return flags->get(flag::kFetcherStop) != 0 && flags->get(flag::kFetcherBox) != 0;
    };
  } else {
    socket_.stopTest = nullptr;
  }
  loggedIn_ = false;
  reader_.clear();
  if (!socket_.connect(host, port)) return -1;

  if (reader_.readLine(reply_) < 0 || !replyIsPositive(reply_)) return -2;
  std::optional<std::string_view> stamp = greetingTimestamp(reply_);
  if (options.apop == ApopUse::Required && !stamp) return -3;
  const bool useApop = stamp && options.apop != ApopUse::Never;

  if (breaksCommandLine(user) || breaksCommandLine(password)) return -4;
  Reply result;
  if (useApop) {
    std::string digest = apopDigest(*stamp, password);
    if (digest.empty()) return -4;
    result = command("APOP " + std::string(user) + " " + digest + "\r\n");
  } else {
    if (command("USER " + std::string(user) + "\r\n") != Reply::Positive) return -4;
    result = command("PASS " + std::string(password) + "\r\n");
  }
  if (result != Reply::Positive) return -4;
  loggedIn_ = true;
  return 0;
}

int PopClient::stat(std::uint32_t& totalSize) {
  if (command("STAT\r\n") != Reply::Positive) return -1;
  std::optional<std::uint32_t> count = replyNumber(reply_, 1);
  std::optional<std::uint32_t> size = replyNumber(reply_, 2);
  // The result is a signed count: a larger one would read as a failure.
  if (!count || !size || *count > 0x7FFFFFFFu) return -2;
  totalSize = *size;
  return static_cast<int>(*count);
}

std::int64_t PopClient::list(int n) {
  if (command("LIST " + std::to_string(n) + "\r\n") != Reply::Positive) return -1;
  std::optional<std::uint32_t> size = replyNumber(reply_, 2);
  if (!size) return -2;
  return *size;
}

std::int64_t PopClient::top(int n, const std::string& path, std::size_t reserve) {
  return transfer("TOP " + std::to_string(n) + " 0\r\n", path, reserve);
}

std::int64_t PopClient::retr(int n, const std::string& path, std::size_t reserve) {
  return transfer("RETR " + std::to_string(n) + "\r\n", path, reserve);
}

std::int64_t PopClient::transfer(const std::string& commandText, const std::string& path,
                                 std::size_t reserve) {
  FileHandle file;
  // Messages are the user's private mail.
  if (!openExclusive(path, file, 0600)) return -1;
  auto discard = [&](std::int64_t result) {
    file.close();
    deleteFileRetry(path);
    return result;
  };
  if (!file.truncate(0) || !file.seek(0)) return discard(-1);
  if (reserve > 0 && !writeText(file, std::string(reserve, ' '))) return discard(-1);

  if (socket_.sendText(commandText) < 0) return discard(-2);

  std::int64_t written = 0;
  TransferEnd end = readMultiline(reader_, [&](std::string_view bytes) {
    if (!writeText(file, bytes)) return false;
    written += static_cast<std::int64_t>(bytes.size());
    return true;
  });
  switch (end) {
    case TransferEnd::Complete:
      file.close();
      return written;
    case TransferEnd::Refused:
      return discard(-4);
    case TransferEnd::Broken:
      return discard(-3);
    case TransferEnd::WriteFailed:
      return discard(-1);
  }
  return discard(-3);
}

int PopClient::quit() {
  if (loggedIn_) command("QUIT\r\n");
  loggedIn_ = false;
  return 0;
}

void PopClient::quitAfterStop(int seconds) {
  if (!loggedIn_) return;
  socket_.stopTest = nullptr;
  socket_.timeoutMilliseconds = 0;
  socket_.timeoutSeconds = seconds;
  quit();
}

}  // namespace qg
