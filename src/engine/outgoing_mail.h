// Outgoing mail in the store: the message files of a box's OUT folder and the
// queue "OutEmail.dat" in the program directory, which holds the addresses the
// user writes to until the analysis worker learns them. Written by the local
// SMTP server (and by the request mails); any thread, files only through the
// file primitives. A message is written whole under a draft name and then
// published: renamed to "%08d.msg", never over another file. A file under
// that name is therefore complete, and the sender may take it at once.
#pragma once

#include <string>
#include <string_view>

#include "engine/file_primitives.h"

namespace qg {

inline constexpr std::string_view kOutEmailName = "OutEmail.dat";
// OUT messages are numbered 0 to kMaxOutNumber.
inline constexpr int kMaxOutNumber = 8191;

// boxDir + "/OUT/%08d.msg".
std::string outMessagePath(const std::string& boxDir, int n);

// Where the sender moves what has left OUT: sent messages (kept for the
// box's days) and messages the server refused or that cannot be sent.
inline constexpr std::string_view kOutSentFolder = "sent";
inline constexpr std::string_view kOutFailedFolder = "failed";
// Drafts in OUT are named kOutDraftPrefix, a unique part and ".tmp".
inline constexpr std::string_view kOutDraftPrefix = "draft-";

// Failures of createOutDraft and publishOutMessage.
inline constexpr int kOutFolderFull = -1;      // every number is taken
inline constexpr int kOutFolderUnusable = -2;  // the folder cannot be read or written

// True when OUT has a free message number (0 to kMaxOutNumber) now.
bool outHasRoom(const std::string& boxDir);

// Creates a new, empty draft file in the box's OUT folder under a name of
// its own and holds it open and locked in file, its path in path. Returns 0
// or kOutFolderUnusable (file is then closed).
int createOutDraft(const std::string& boxDir, FileHandle& file, std::string& path);

// Renames the finished draft at draftPath to the OUT message file with the
// lowest free number, never over an existing file. The draft may still be
// open. Returns the number, kOutFolderFull or kOutFolderUnusable (the draft
// is left where it is).
int publishOutMessage(const std::string& boxDir, const std::string& draftPath);

// Appends address and one zero byte to "OutEmail.dat" in programDir. False
// when the queue cannot be opened or written.
bool appendOutEmail(const std::string& programDir, std::string_view address);

}  // namespace qg
