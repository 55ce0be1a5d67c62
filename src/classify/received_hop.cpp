/*
 * Reads one Received header line into a ReceivedHop. The key words are matched case-sensitively in
 * upper case, so only an upper-cased line yields anything. readReceivedLine finds "FROM " and the
 * " BY " after it, and hands the text between them and the by part to the same token reader, with
 * different comment limits. The by part runs up to its first " WITH ", " ID " or " FOR ". It then
 * takes the "FOR " address and the stamp from readHopTime, which can also be called on its own.
 * Only a missing FROM or BY gives nullopt; any other piece that cannot be read stays empty,
 * kNoHopAddress or 0.
 */
#include "classify/received_hop.h"

#include <algorithm>
#include <utility>

#include "text/date_record.h"

namespace qg {

namespace {

constexpr std::string_view kFrom = "FROM ";
constexpr std::string_view kBy = " BY ";
constexpr std::string_view kFor = "FOR ";
constexpr std::string_view kByEnds[] = {" WITH ", " ID ", " FOR "};
constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// The token reader skips at most this many separators before a token.
constexpr int kSeparatorSkipLimit = 10;
// "hh:mm:ss" and the date before it.
constexpr std::size_t kTimeLength = 8;
constexpr std::size_t kDateLength = 12;
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2500;

bool isSeparator(char c) {
  return c == ' ' || c == '(' || c == ')' || c == '[' || c == ']';
}

bool endsToken(char c) {
  return isSeparator(c) || c == ':' || c == ';' || c == ',';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Either host part: each field holds the last word read into it, and address keeps kNoHopAddress
// unless the bracketed text parses as an IPv4 address.
struct HostPart {
  std::string name;
  std::string comment;
  Ipv4Number address = kNoHopAddress;
};

void assignCut(std::string& target, std::string_view token, std::size_t limit) {
  target.assign(token.substr(0, limit));
}

// The token reader over the from or the by part: each word replaces the
// field it is aimed at; "(" aims at the comment, "[" at the address.
HostPart readHostPart(std::string_view part, std::size_t commentLimit) {
  enum class Target { Name, Comment, Address };
  Target target = Target::Name;
  HostPart host;
  std::string addressText;
  std::size_t p = 0;
  // Each round skips up to kSeparatorSkipLimit separators, then reads one token that ends at a
  // separator, ':', ';' or ','. Reading stops when no token follows. That happens at the part's
  // end, at ':', ';' or ',' (which are not separators and so are not skipped), after more than ten
  // separators in a row, or at a separator right after "]", since "]" ends the skip. Example "HOST
  // (HELO X) [n.n.n.n]": the name is HOST, the comment is HELO and is then replaced by X, and the
  // address text is n.n.n.n; ")" leaves the target as it is.
  for (;;) {
    for (int skipped = 0; skipped < kSeparatorSkipLimit && p < part.size() && isSeparator(part[p]);
         ++skipped) {
      const char c = part[p++];
      if (c == '(') {
        target = Target::Comment;
      } else if (c == '[') {
        target = Target::Address;
      } else if (c == ']') {
        break;
      }
    }
    std::size_t end = p;
    while (end < part.size() && !endsToken(part[end])) ++end;
    if (end == p) break;
    const std::string_view token = part.substr(p, end - p);
    switch (target) {
      case Target::Name:
        assignCut(host.name, token, kHopNameLimit);
        break;
      case Target::Comment:
        assignCut(host.comment, token, commentLimit);
        break;
      case Target::Address:
        assignCut(addressText, token, kHopAddressTextLimit);
        break;
    }
    p = end;
  }
  // An empty or unparsable address text, as when no "[" appeared, leaves kNoHopAddress.
  host.address = parseIpv4(addressText).value_or(kNoHopAddress);
  return host;
}

// After "FOR ", a blank, a "<" and another blank are each skipped once, if they stand there in
// that order. The address then runs to NUL, blank, '>', ',', ';' or ':', for at most
// kHopForAddressLimit characters: "FOR <X@Y>;" gives "X@Y".
std::string readForAddress(std::string_view line, std::size_t at) {
  std::size_t p = at + kFor.size();
  for (const char skip : {' ', '<', ' '}) {
    if (p < line.size() && line[p] == skip) ++p;
  }
  std::size_t end = p;
  while (end < line.size() && end - p < kHopForAddressLimit) {
    const char c = line[end];
    if (c == '\0' || c == ' ' || c == '>' || c == ',' || c == ';' || c == ':') break;
    ++end;
  }
  return std::string(line.substr(p, end - p));
}

// Checks the eight characters "dd:dd:dd" from q; the caller makes sure q + 8 lies within the line.
bool isTimeAt(std::string_view line, std::size_t q) {
  return isDigit(line[q]) && isDigit(line[q + 1]) && line[q + 2] == ':' && isDigit(line[q + 3]) &&
         isDigit(line[q + 4]) && line[q + 5] == ':' && isDigit(line[q + 6]) && isDigit(line[q + 7]);
}

int twoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The decimal number at text[at] of at most maxDigits digits, or -1 when no
// digit stands there.
int numberAt(std::string_view text, std::size_t at, std::size_t maxDigits) {
  int value = 0;
  std::size_t digits = 0;
  while (at + digits < text.size() && digits < maxDigits && isDigit(text[at + digits])) {
    value = value * 10 + (text[at + digits] - '0');
    ++digits;
  }
  return digits == 0 ? -1 : value;
}

}  // namespace

std::int64_t readHopTime(std::string_view line) {
  // The first "hh:mm:ss": every one has a colon as its third character.
  std::size_t q = line.size();
  // Each colon is tried as the third character of a time. Once a time starting two before it would
  // run past the line's end, every later one would too, so the search stops; the first match wins.
  for (std::size_t colon = line.find(':', 2); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    if (colon - 2 + kTimeLength > line.size()) break;
    if (isTimeAt(line, colon - 2)) {
      q = colon - 2;
      break;
    }
  }
  // When no time is found, q stays at line.size(). A time with fewer than 12 characters before it
  // leaves no room for the date; both cases give 0.
  if (q + kTimeLength > line.size() || q < kDateLength) return 0;

  // The date: "d MON yyyy" in the 12 characters before the time.
  const std::string_view date = line.substr(0, q);
  // The 12 characters fit "dd MON yyyy " with a two-digit day; with a one-digit day the window
  // starts one earlier, on a blank, which is skipped.
  std::size_t p = q - kDateLength;
  if (date[p] == ' ') ++p;
  const int day = numberAt(date, p, 2);
  // Any piece that does not read gives stamp 0: a day outside 1 to 31, an unknown month name, or a
  // year outside kFirstYear to kLastYear.
  if (day < 1 || day > 31) return 0;
  // The blank after the day leads to the three-letter month, and the blank after the month to the
  // year.
  p = date.find(' ', p);
  if (p == std::string_view::npos) return 0;
  const std::string_view monthName = date.substr(p + 1, 3);
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), monthName);
  if (month == std::end(kMonths)) return 0;
  p = date.find(' ', p + 1);
  if (p == std::string_view::npos) return 0;
  const int year = numberAt(date, p + 1, 4);
  if (year < kFirstYear || year > kLastYear) return 0;

  int hour = twoDigits(line, q);
  int minute = twoDigits(line, q + 3);
  const int second = twoDigits(line, q + 6);
  // A zone "+hhmm" is that far ahead of universal time: take it back.
  const std::size_t blank = line.find(' ', q + kTimeLength);
  // The zone counts only when a blank, a sign and four digits follow the time. "+0230" gives hhmm
  // 230 and zone -230, so hour -2 and minute -30, since the C++ remainder keeps the sign; "-0500"
  // adds 5 hours. Hour and minute may leave their usual ranges here and are passed on as they are.
  if (blank != std::string_view::npos && blank + 6 <= line.size() &&
      (line[blank + 1] == '+' || line[blank + 1] == '-')) {
    const std::string_view digits = line.substr(blank + 2, 4);
    if (std::all_of(digits.begin(), digits.end(), isDigit)) {
      const int hhmm = numberAt(digits, 0, 4);
      const int zone = line[blank + 1] == '+' ? -hhmm : hhmm;
      hour += zone / 100;
      minute += zone % 100;
    }
  }
  const int monthNumber = static_cast<int>(month - std::begin(kMonths)) + 1;
  return DateRecord::fromFields(year, monthNumber, day, hour, minute, second).stamp;
}

std::optional<ReceivedHop> readReceivedLine(std::string_view line) {
  // Text past kReceivedLineLimit is never searched, so a FROM, BY, FOR or time beyond it is not
  // seen.
  line = line.substr(0, kReceivedLineLimit);
  const std::size_t from = line.find(kFrom);
  if (from == std::string_view::npos) return std::nullopt;
  const std::size_t fromPart = from + kFrom.size();
  // " BY " may share the blank that ends "FROM ".
  const std::size_t by = line.find(kBy, fromPart - 1);
  if (by == std::string_view::npos) return std::nullopt;

  ReceivedHop hop;
  hop.marks = hop_mark::kValid;
  const std::size_t fromStart = std::min(fromPart, by);
  HostPart sender = readHostPart(line.substr(fromStart, by - fromStart), kHopFromCommentLimit);
  hop.fromName = std::move(sender.name);
  hop.fromComment = std::move(sender.comment);
  hop.fromAddress = sender.address;

  const std::size_t byPart = by + kBy.size();
  // The by part ends where the first of its end words begins; each of them
  // begins with a blank, so only the blanks are tried.
  std::size_t byEnd = line.size();
  // Without any end word, the by part runs to the line's end.
  for (std::size_t blank = line.find(' ', byPart + 1); blank != std::string_view::npos;
       blank = line.find(' ', blank + 1)) {
    const std::string_view rest = line.substr(blank);
    if (std::any_of(std::begin(kByEnds), std::end(kByEnds),
                    [&](std::string_view end) { return rest.starts_with(end); })) {
      byEnd = blank;
      break;
    }
  }
  byEnd = std::max(byEnd, byPart);
  HostPart receiver = readHostPart(line.substr(byPart, byEnd - byPart), kHopByCommentLimit);
  hop.byName = std::move(receiver.name);
  hop.byComment = std::move(receiver.comment);
  hop.byAddress = receiver.address;

  // "FOR " is searched in the whole line from its second character, not only after the by part,
  // and needs no blank before it.
  const std::size_t forAt = line.find(kFor, 1);
  if (forAt != std::string_view::npos) hop.forAddress = readForAddress(line, forAt);
  hop.stamp = readHopTime(line);
  return hop;
}

}  // namespace qg
