// The About file: the page written under its fixed name into the user's own
// folder inside the temporary folder, and the platform services that takes
// (temporary folder, file creation, the error number and its text, the
// computer and user names).
//
// The temporary folder is shared with other users, so each user writes into
// a folder of his own ("tavik-" and the user id, owner only, never a link
// or another user's), and the file is never written through what is
// already there: an old file or link is removed, then the file is created
// exclusively (no link followed), readable and writable by the owner only,
// and every write, flush and close is checked.
#pragma once

#include <string>

constexpr const char* kAboutFileName = "TavikAbout.htm";

struct AboutFileOutcome {
  enum Kind {
    Written,    // path names the written page
    NotOpened,  // the file could not be opened at the first trial: end silently
    Failed,     // message and caption tell why
  } kind = NotOpened;
  std::string path;
  std::string message;
  std::string caption;
};

// $TMPDIR when it is an absolute path, else /tmp, with a separator at its
// end.
std::string dovkTemporaryFolder();
// The name of the user's own folder in it: "tavik-" and the user id.
std::string dovkAboutFolderName();

// Writes page as the About file in the temporary folder.
AboutFileOutcome dovkWriteAboutFile(const std::string& page);

// "file://" followed by the path, each byte outside the unreserved URL
// characters and '/' as %XX (so the URL starts "file:///").
std::string dovkFileUrl(const std::string& path);
