#include "about_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "about_page.h"

namespace {

// The longest folder text taken, and the longest path with the file name.
constexpr std::size_t kFolderLimit = 260;
constexpr std::size_t kPathLimit = 259;

std::string computerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string userName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return std::string(found->pw_name).substr(0, 255);
  }
  const char* user = std::getenv("USER");
  return user ? std::string(user).substr(0, 255) : std::string();
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

AboutFileOutcome failure(std::string message, const char* caption) {
  AboutFileOutcome out;
  out.kind = AboutFileOutcome::Failed;
  out.message = std::move(message);
  out.caption = caption;
  return out;
}

}  // namespace

std::string dovkTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

AboutFileOutcome dovkWriteAboutFile(const std::string& page) {
  const std::string folder = dovkTemporaryFolder();
  if (folder.size() > kFolderLimit || folder.size() + std::strlen(kAboutFileName) > kPathLimit) {
    return failure("A temporary file for the About file\n(TavikAbout.htm)could not be created\n"
                   "check for availiable space in " + folder,
                   "ZarvoTavik Error");
  }
  const std::string path = folder + kAboutFileName;

  // Can the file be opened for writing at all? A link there is not followed
  // (it is removed below); nothing is truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno != ELOOP) return {};
  if (fd >= 0) ::close(fd);

  if (::unlink(path.c_str()) != 0) {
    const int fileError = errno;
    return failure("A previous About-file (TavikAbout.htm)\nexists and it could not be deleted\nopError = 0; "
                   "fileDeleted = -1; fileError = " + std::to_string(fileError),
                   "ZarvoTavik Error");
  }

  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    return failure(computerName() + "/" + userName() + " failed to open\n" + kAboutFileName + " in " + folder +
                       "'\nwith an error of '" + std::strerror(error) + "'",
                   "Create About File Error");
  }

  const bool written = writeAll(fd, page) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    return failure("The About File could not be written", "ZarvoTavik Error");
  }
  AboutFileOutcome out;
  out.kind = AboutFileOutcome::Written;
  out.path = path;
  return out;
}

std::string dovkFileUrl(const std::string& path) { return "file://" + dovkUrlEncode(path, "/"); }
