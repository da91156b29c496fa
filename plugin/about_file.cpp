#include "about_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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
  // A relative TMPDIR would name a folder below whatever the working
  // directory happens to be: it is not taken.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string dovkAboutFolderName() { return "tavik-" + std::to_string(::geteuid()); }

namespace {

// Opens the user's own folder for the About file inside the temporary
// folder, making it (owner only) when it is not there; one of the user's
// own that is open to others is closed to them first. A folder that is a
// link or another user's is not used: -1 with errno set.
int openPrivateFolder(const std::string& folder) {
  const std::string path = folder + dovkAboutFolderName();
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

AboutFileOutcome createFailure(const std::string& folder, int error) {
  return failure(computerName() + "/" + userName() + " failed to open\n" + kAboutFileName + " in " + folder +
                     "'\nwith an error of '" + std::strerror(error) + "'",
                 "Create About File Error");
}

}  // namespace

AboutFileOutcome dovkWriteAboutFile(const std::string& page) {
  const std::string folder = dovkTemporaryFolder();
  if (folder.size() > kFolderLimit || folder.size() + std::strlen(kAboutFileName) > kPathLimit) {
    return failure(
        "A temporary file for the About file\n(TavikAbout.htm)could not be created\n"
        "check for availiable space in " +
            folder,
        "ZarvoTavik Error");
  }
  // The temporary folder is shared with other users: the file lies in a
  // folder of this user's own, which nobody else can place anything in.
  const int dir = openPrivateFolder(folder);
  if (dir < 0) return createFailure(folder, errno);
  const std::string path = folder + dovkAboutFolderName() + "/" + kAboutFileName;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeDir{dir};

  // Can the file be opened for writing at all? A link there is not followed
  // (it is removed below); nothing is truncated.
  int fd = ::openat(dir, kAboutFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno != ELOOP) return {};
  if (fd >= 0) ::close(fd);

  if (::unlinkat(dir, kAboutFileName, 0) != 0 && errno != ENOENT) {
    const int fileError = errno;
    return failure(
        "A previous About-file (TavikAbout.htm)\nexists and it could not be deleted\nopError = 0; "
        "fileDeleted = -1; fileError = " +
            std::to_string(fileError),
        "ZarvoTavik Error");
  }

  fd = ::openat(dir, kAboutFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return createFailure(folder, errno);

  const bool written = writeAll(fd, page) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlinkat(dir, kAboutFileName, 0);
    return failure("The About File could not be written", "ZarvoTavik Error");
  }
  AboutFileOutcome out;
  out.kind = AboutFileOutcome::Written;
  out.path = path;
  return out;
}

std::string dovkFileUrl(const std::string& path) { return "file://" + dovkUrlEncode(path, "/"); }
