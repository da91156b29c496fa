// The About page, the help links and the assistance dialog: the page's text,
// the About command's failures through the real dialog in the viewer host,
// and the written page opened in a real browser engine without a display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include <qpdf/QUtil.hh>

#include "about_file.h"
#include "about_page.h"
#include "book_pdf.h"
#include "dialog_user.h"
#include "host.h"
#include "host_testing.h"
#include "index_catalog.h"

// The upload page lives with the no-index alert, which this test does not
// compile; the page links to it.
const char* const kIndexingUploadUrl = "https://indexing.example.com/codeigniter/index.php/upload/login";

namespace fs = std::filesystem;
namespace ht = tavik::host::testing;
using tavik::host::DialogUser;
using tavik::host::HostConfig;
using tavik::host::ViewerHost;

namespace {

// --- the page -----------------------------------------------------------------

TEST(AboutPage, BuildDateAsEightDigits) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Jan 31 2020", "20200131"},
      {"Feb 28 2021", "20210228"},
      {"Mar 15 1999", "19990315"},
      {"Apr 10 2000", "20000410"},
      {"May 11 2001", "20010511"},
      {"Jun 12 2002", "20020612"},
      {"Jul 13 2003", "20030713"},
      {"Aug 22 2013", "20130822"},
      {"Sep 30 2004", "20040930"},
      {"Oct 21 2005", "20051021"},
      {"Nov 19 2006", "20061119"},
      {"Dec 25 2007", "20071225"},
      {"Aug  2 2013", "20130802"},  // a one-digit day, padded with a blank
      {"Xyz 22 2013", "20130022"},  // no month of the form
      {"Aug 22", ""},               // shorter than the form
  };
  for (const auto& [date, iso] : cases) {
    char out[9] = {'?', '?', '?', '?', '?', '?', '?', '?', '?'};
    dovkIsoDate(date, out);
    EXPECT_STREQ(out, iso) << date;
  }
}

TEST(AboutPage, TitleAndLevelOfTheDocument) {
  const std::string page = dovkAboutPage("20130802", "Manual", "3");
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_EQ(page.rfind("<html><head>", 0), 0u);
  EXPECT_NE(page.find("<title></title></head><body>"), std::string::npos);
  EXPECT_NE(page.find("<b>ZarvoTavik vs 1.5.1</b><br>Created: 20130802<br>"), std::string::npos);
  EXPECT_NE(page.find("<b>Index Level for: </b><br><i>Manual</i> is 3</p>"), std::string::npos);
  EXPECT_NE(page.find("?Subject=dovkZARVOTAVIK&#x20;20130802&amp;Cc="), std::string::npos);
  EXPECT_NE(page.find("&amp;body=Manual&#x20;&#x20;Please&#x20;add&#x20;a&#x20;brief"), std::string::npos);
  EXPECT_NE(page.find("<b>PDFs may be submitted for indexing <u>by ZARVOers only</u> via:</b>"),
            std::string::npos);
  EXPECT_NE(page.find("</body></html>"), std::string::npos);
}

TEST(AboutPage, DocumentDataAreEscapedAndALevelMayBeMissing) {
  struct Case {
    const char* title;
    const char* level;
    std::string shown;  // after "Index Level for: </b><br>"
    std::string body;   // the mail link's body up to its first blank
  };
  const std::vector<Case> cases = {
      {"<img src=x onerror=alert(1)>", "2", "<i>&lt;img src=x onerror=alert(1)&gt;</i> is 2</p>",
       "body=%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E&#x20;"},
      {"\"Q&A\" it's", "<b>1</b>", "<i>&quot;Q&amp;A&quot; it&#39;s</i> is &lt;b&gt;1&lt;/b&gt;</p>",
       "body=%22Q%26A%22%20it%27s&#x20;"},
      {"Caf\xC3\xA9", nullptr, "<i>Caf\xC3\xA9</i> is </p>", "body=Caf%C3%A9&#x20;"},
      {nullptr, nullptr, "<i></i> is </p>", "body=&#x20;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title ? c.title : "(no title)");
    const std::string page = dovkAboutPage("20130822", c.title, c.level);
    EXPECT_NE(page.find("<b>Index Level for: </b><br>" + c.shown), std::string::npos) << page;
    EXPECT_NE(page.find("&amp;" + c.body + "&#x20;Please"), std::string::npos) << page;
  }
  // A long title and level make a long page, whole.
  const std::string title(255, 'T');
  const std::string level(5000, '9');
  const std::string page = dovkAboutPage("20130822", title.c_str(), level.c_str());
  EXPECT_GT(page.size(), 5000u + 2 * 255u);
  EXPECT_NE(page.find(level + "</p>"), std::string::npos);
  EXPECT_NE(page.rfind("</body></html>"), std::string::npos);
}

// --- the commands through the viewer host ------------------------------------------

constexpr const char* kHelpUrl =
    "https://help.example.com/cgi-bin/tessarin/BOOKS/oxaz2i10/4.2.5?SHELF=&DT=20050922160211&";

// A PDF with a book whose title and level text the test chooses, and a
// temporary folder of its own (TMPDIR) for the About file.
struct AboutScene {
  fs::path folder;
  fs::path tmp;
  std::string pdf;
  explicit AboutScene(const std::string& title = "Manual", std::optional<std::string> level = "3") {
    folder = fs::path(ht::tempPdfPath("tavik-about")).replace_extension();
    tmp = folder / "tmp";
    fs::create_directories(folder / "data");
    fs::create_directories(tmp);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    testkit::pdf::SourceDocument doc;
    doc.title = title;
    doc.topics = {{"1", "Introduction", {"Read the manual before you start the machine."}}};
    testkit::pdf::PdfOptions options;
    if (level) {
      options.levelText = *level;
    } else {
      options.level = testkit::pdf::LevelForm::None;
    }
    pdf = (folder / "manual.pdf").string();
    testkit::pdf::writeBookPdf(doc, options).savePdf(pdf);
    setTemporaryFolder(tmp.string());
  }
  ~AboutScene() {
    std::error_code ec;
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
  }
  static void setTemporaryFolder(const std::string& path) { setenv("TMPDIR", path.c_str(), 1); }
  // The user's own folder in the temporary folder, and the About file in it.
  static std::string privateName(uid_t uid = ::geteuid()) { return "tavik-" + std::to_string(uid); }
  fs::path privateFolder(uid_t uid = ::geteuid()) const { return tmp / privateName(uid); }
  fs::path aboutFile(uid_t uid = ::geteuid()) const { return privateFolder(uid) / "TavikAbout.htm"; }
  // Makes the user's own folder as the plug-in would.
  void makePrivateFolder() const {
    fs::create_directories(privateFolder());
    fs::permissions(privateFolder(), fs::perms::owner_all);
  }
};

// The viewer with the plug-in, the stand-in user and the scene's PDF in the
// search dialog; unloads at its end.
struct AboutViewer {
  ViewerHost host;
  DialogUser user;
  explicit AboutViewer(const AboutScene& scene, HostConfig config = tavik::host::defaultConfig())
      : host(std::move(config)), user(loaded(host)) {
    if (!host.openDocument(scene.pdf)) throw std::runtime_error("the PDF did not open");
    if (!host.executeMenuItem("dovk:ZARVOTAVIKSearch") || !user.dialogShown()) {
      throw std::runtime_error("no search dialog");
    }
  }
  ~AboutViewer() { host.unloadPlugins(); }
  static ViewerHost& loaded(ViewerHost& h) {
    if (h.loadPlugins(TAVIK_PLUGIN_DIR) != 1) throw std::runtime_error("the plug-in did not start");
    return h;
  }
  std::vector<std::string> boxes() const {
    std::vector<std::string> shown;
    for (const auto& b : user.messageBoxes()) {
      EXPECT_EQ(b.style, 516);
      shown.push_back(b.caption + ": " + b.message);
    }
    return shown;
  }
};

HostConfig webLinkConfig(bool present, bool opens) {
  HostConfig config = tavik::host::defaultConfig();
  if (!present) config.tableVersions.erase("WebLink");
  config.webLinkOpens = opens;
  return config;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// From here on, this process's exclusive file creations fail with err: the
// kernel answers them (a seccomp filter), as it would on a full disk.
bool failExclusiveCreation(int err) {
#if defined(__x86_64__)
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low word
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_EXCL, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  (void)err;
  return false;
#endif
}

// The file-system checks of the About command made as an ordinary user: a
// test that runs as root acts as nobody meanwhile (root may remove anything).
constexpr uid_t kOrdinaryUser = 65534;
struct AsOrdinaryUser {
  bool switched = false;
  AsOrdinaryUser() { switched = ::geteuid() == 0 && ::seteuid(kOrdinaryUser) == 0; }
  ~AsOrdinaryUser() {
    if (switched && ::seteuid(0) != 0) std::abort();
  }
};

// Files of this process may grow to limit bytes; a write past it fails with
// EFBIG (SIGXFSZ ignored).
struct FileSizeLimit {
  rlimit old{};
  explicit FileSizeLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit now = old;
    now.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
};

std::string computerName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A folder path of exactly length characters with its final '/', made of
// components of at most 60 characters.
std::string folderOfLength(const fs::path& base, std::size_t length) {
  std::string path = base.string();
  while (path.size() + 1 < length) {
    const std::size_t room = length - 1 - path.size();
    if (room < 2) {
      path += std::string(room, 'x');
      break;
    }
    path += "/" + std::string(std::min<std::size_t>(room - 1, 60), 'd');
  }
  return path + "/";
}

// What happens on the About command, case by case: the message boxes, the
// assistance dialog, the URL handed to the web link and the file left.
TEST(AboutCommand, OutcomesAndFailures) {
  struct Case {
    const char* name;
    bool webLinkPresent = true;
    bool webLinkOpens = true;
    // Prepares the temporary folder (returns the folder text the plug-in
    // sees, or "" to keep the scene's) and arranges the failure.
    std::function<std::string(const AboutScene&)> prepare;
    // The condition while the command runs.
    std::function<std::shared_ptr<void>()> during;
    // The boxes with "{folder}" for the folder text and "{who}" for the
    // computer and user names.
    std::vector<std::string> boxes;
    bool urlOpened;
    bool fileLeft;
    uid_t user = ::geteuid();  // who runs the command
  };
  auto none = [](const AboutScene&) { return std::string(); };
  // Who the ordinary user is while the command runs (AsOrdinaryUser).
  const uid_t ordinary = ::geteuid() == 0 ? kOrdinaryUser : ::geteuid();
  auto nothing = [] { return std::shared_ptr<void>(); };
  const std::vector<Case> cases = {
      {"written and opened", true, true, none, nothing, {}, true, true},
      {"folder of 245 characters",
       true,
       true,
       [](const AboutScene& s) {
         const std::string folder = folderOfLength(s.tmp, 245);
         fs::create_directories(folder);
         return folder;
       },
       nothing,
       {},
       true,
       true},
      {"folder of 246 characters",
       true,
       true,
       [](const AboutScene& s) { return folderOfLength(s.tmp, 246); },
       nothing,
       {"ZarvoTavik Error: A temporary file for the About file\n(TavikAbout.htm)could not be created\ncheck "
        "for "
        "availiable space in {folder}"},
       false,
       false},
      {"previous file not removable",
       true,
       true,
       [ordinary](const AboutScene& s) {
         // The ordinary user's own folder, which he cannot write.
         const fs::path own = s.privateFolder(ordinary);
         fs::create_directories(own);
         std::ofstream(own / "TavikAbout.htm") << "old page";
         fs::permissions(
             own / "TavikAbout.htm",
             fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
         if (::chown(own.c_str(), ordinary, ordinary) != 0) ADD_FAILURE() << "chown";
         fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec);
         return std::string();
       },
       [] { return std::static_pointer_cast<void>(std::make_shared<AsOrdinaryUser>()); },
       {"ZarvoTavik Error: A previous About-file (TavikAbout.htm)\nexists and it could not be "
        "deleted\nopError = 0; "
        "fileDeleted = -1; fileError = 13"},
       false,
       true,
       ordinary},
      {"creation fails",
       true,
       true,
       none,
       [] {
         EXPECT_TRUE(failExclusiveCreation(ENOSPC));
         return std::shared_ptr<void>();
       },
       {"Create About File Error: {who} failed to open\nTavikAbout.htm in {folder}'\nwith an error of 'No "
        "space left "
        "on device'"},
       false,
       false},
      {"write fails",
       true,
       true,
       none,
       [] { return std::static_pointer_cast<void>(std::make_shared<FileSizeLimit>(100)); },
       {"ZarvoTavik Error: The About File could not be written"},
       false,
       false},
      {"no web link",
       false,
       true,
       none,
       nothing,
       {"Viewer Error: The web-link plug-in is not available"},
       false,
       true},
      {"web link fails",
       true,
       false,
       none,
       nothing,
       {"ZarvoTavik Error: The web link could not be accessed"},
       true,
       true},
      {"not openable at the first trial",
       true,
       true,
       [](const AboutScene& s) {
         fs::create_directories(s.aboutFile());
         return std::string();
       },
       nothing,
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAVIK_IN_FRESH_PROCESS({
      AboutScene scene;
      std::string folder = c.prepare(scene);
      if (folder.empty()) {
        folder = scene.tmp.string() + "/";
      } else {
        AboutScene::setTemporaryFolder(folder);
      }
      const fs::path file = fs::path(folder) / AboutScene::privateName(c.user) / "TavikAbout.htm";
      AboutViewer v(scene, webLinkConfig(c.webLinkPresent, c.webLinkOpens));
      {
        std::shared_ptr<void> condition = c.during();
        ASSERT_TRUE(v.user.press("About"));
      }
      std::vector<std::string> expected;
      for (std::string box : c.boxes) {
        if (const auto at = box.find("{folder}"); at != std::string::npos) box.replace(at, 8, folder);
        expected.push_back(box);
      }
      // The computer and user names are the machine's: the computer's is
      // checked, both are then replaced by "{who}".
      std::vector<std::string> shown = v.boxes();
      for (std::string& s : shown) {
        const auto names = s.find(": ") + 2;
        if (const auto at = s.find(" failed to open"); at != std::string::npos) {
          EXPECT_EQ(s.substr(names, s.find('/') - names), computerName());
          s.replace(names, at - names, "{who}");
        }
      }
      EXPECT_EQ(shown, expected);
      const std::size_t assist = c.boxes.empty() ? 0 : 1;
      EXPECT_EQ(v.user.assistDialogs().size(), assist);
      EXPECT_EQ(!v.host.openedUrls().empty(), c.urlOpened);
      if (c.urlOpened) {
        EXPECT_EQ(v.host.openedUrls(), std::vector<std::string>{"file://" + file.string()});
      }
      std::error_code ec;
      EXPECT_EQ(fs::is_regular_file(fs::symlink_status(file, ec)), c.fileLeft);
      if (c.fileLeft && c.boxes.empty()) {
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::string page = readFile(file);
        EXPECT_NE(page.find("<i>Manual</i> is 3</p>"), std::string::npos);
      }
      EXPECT_TRUE(v.host.alerts().empty());
      EXPECT_EQ(v.host.frameDepth(), 0);
      ASSERT_TRUE(v.user.dialogShown());
    });
  }
}

// A link or a second name that someone placed under the About file's name is
// removed, never written through: its target keeps its contents.
TEST(AboutCommand, NeverWritesThroughWhatOthersPlacedThere) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TAVIK_IN_FRESH_PROCESS({
      AboutScene scene;
      scene.makePrivateFolder();
      const fs::path victim = scene.folder / "victim.txt";
      std::ofstream(victim) << "precious";
      if (symbolic) {
        fs::create_symlink(victim, scene.aboutFile());
      } else {
        fs::create_hard_link(victim, scene.aboutFile());
      }
      AboutViewer v(scene);
      ASSERT_TRUE(v.user.press("About"));
      EXPECT_TRUE(v.user.messageBoxes().empty());
      EXPECT_TRUE(v.user.assistDialogs().empty());
      EXPECT_EQ(readFile(victim), "precious");
      struct stat st {};
      ASSERT_EQ(::lstat(scene.aboutFile().c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_NE(readFile(scene.aboutFile()).find("ZarvoTavik vs 1.5.1"), std::string::npos);
      EXPECT_EQ(v.host.openedUrls().size(), 1u);
    });
  }
}

// The temporary folder is shared: each user's About command writes its page
// into a folder of his own there and opens it, whoever used About before.
TEST(AboutCommand, EachUserWritesInAFolderOfHisOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  const std::string level = "Stufe 3 \u2014 \u00dcbersicht";
  TAVIK_IN_FRESH_PROCESS({
    // The level as an indexer writes a text that PDFDocEncoding lacks.
    AboutScene scene("Manual", QUtil::utf8_to_utf16(level));
    fs::permissions(scene.tmp, fs::perms::all | fs::perms::sticky_bit);  // as /tmp
    AboutViewer v(scene);
    ASSERT_TRUE(v.user.press("About"));
    {
      AsOrdinaryUser second;
      ASSERT_TRUE(second.switched);
      ASSERT_TRUE(v.user.press("About"));
    }
    EXPECT_TRUE(v.user.messageBoxes().empty());
    EXPECT_TRUE(v.user.assistDialogs().empty());
    const std::vector<std::string> urls = {"file://" + scene.aboutFile(0).string(),
                                           "file://" + scene.aboutFile(kOrdinaryUser).string()};
    EXPECT_EQ(v.host.openedUrls(), urls);
    for (const uid_t user : {uid_t{0}, kOrdinaryUser}) {
      SCOPED_TRACE(user);
      struct stat st {};
      ASSERT_EQ(::lstat(scene.privateFolder(user).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, user);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      ASSERT_EQ(::lstat(scene.aboutFile(user).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, user);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_NE(readFile(scene.aboutFile(user)).find("<i>Manual</i> is " + level + "</p>"),
                std::string::npos);
    }
  });
}

// What already lies under the user's folder name: his own folder left open
// to others is closed to them before the file is made (even when making it
// then fails); a link, even to a folder of his own, or another user's
// folder is not used: the command says so and offers the assistance dialog.
TEST(AboutCommand, TheUsersFolderIsClosedToOthers) {
  struct Case {
    const char* name;
    std::function<void(const AboutScene&, const fs::path& elsewhere)> plant;
    bool creationFails;  // exclusive creations fail (ENOSPC) while the command runs
    bool written;        // else refused with "Create About File Error"
    bool needsRoot;
  };
  const std::vector<Case> cases = {
      {"his own folder, open to others",
       [](const AboutScene& s, const fs::path&) {
         fs::create_directories(s.privateFolder());
         fs::permissions(s.privateFolder(), fs::perms::all);
       },
       false, true, false},
      {"his own folder, open to others; the file cannot be made",
       [](const AboutScene& s, const fs::path&) {
         fs::create_directories(s.privateFolder());
         fs::permissions(s.privateFolder(), fs::perms::all);
       },
       true, false, false},
      {"a link to a folder of his own",
       [](const AboutScene& s, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, s.privateFolder());
       },
       false, false, false},
      {"another user's folder",
       [](const AboutScene& s, const fs::path&) {
         fs::create_directories(s.privateFolder());
         if (::chown(s.privateFolder().c_str(), kOrdinaryUser, kOrdinaryUser) != 0) ADD_FAILURE() << "chown";
         fs::permissions(s.privateFolder(), fs::perms::all);
       },
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TAVIK_IN_FRESH_PROCESS({
      AboutScene scene;
      const fs::path elsewhere = scene.folder / "elsewhere";
      fs::create_directories(elsewhere);
      c.plant(scene, elsewhere);
      AboutViewer v(scene);
      if (c.creationFails) {
        EXPECT_TRUE(failExclusiveCreation(ENOSPC));
      }
      ASSERT_TRUE(v.user.press("About"));
      if (c.written) {
        EXPECT_TRUE(v.user.messageBoxes().empty());
        EXPECT_EQ(v.host.openedUrls(), std::vector<std::string>{"file://" + scene.aboutFile().string()});
        EXPECT_NE(readFile(scene.aboutFile()).find("<i>Manual</i> is 3</p>"), std::string::npos);
      } else {
        ASSERT_EQ(v.user.messageBoxes().size(), 1u);
        EXPECT_EQ(v.user.messageBoxes()[0].caption, "Create About File Error");
        EXPECT_EQ(v.user.assistDialogs().size(), 1u);
        EXPECT_TRUE(v.host.openedUrls().empty());
        EXPECT_FALSE(fs::exists(scene.aboutFile()));
      }
      EXPECT_TRUE(fs::is_empty(elsewhere));
      // A folder of his own that he uses is his alone.
      struct stat st {};
      ASSERT_EQ(::lstat(scene.privateFolder().c_str(), &st), 0);
      if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        EXPECT_EQ(st.st_mode & 0777, 0700u);
      }
    });
  }
}

// The temporary folder: TMPDIR when it is an absolute path, else /tmp (a
// relative one would name a folder below the working folder).
TEST(AboutFile, TemporaryFolderFromTmpdir) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {nullptr, "/tmp/"},        {"", "/tmp/"},
      {"reltmp", "/tmp/"},       {"./tmp", "/tmp/"},
      {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"},
  };
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  for (const auto& [tmpdir, folder] : cases) {
    SCOPED_TRACE(tmpdir ? tmpdir : "(unset)");
    if (tmpdir) {
      setenv("TMPDIR", tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(dovkTemporaryFolder(), folder);
  }
  if (saved) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// The dialog or its document closes under the message box of a failed About
// command: the command ends there, with no assistance dialog for it.
TEST(AboutCommand, ClosingUnderItsMessageBoxEndsTheCommand) {
  for (const bool byDocument : {true, false}) {
    SCOPED_TRACE(byDocument ? "document closed" : "close box");
    TAVIK_IN_FRESH_PROCESS({
      AboutScene scene;
      AboutViewer v(scene, webLinkConfig(false, true));
      v.user.whileMessageBoxUp([&](const tavik::host::MessageBoxShown&) {
        if (byDocument) {
          v.host.closeDocument(v.host.activeDocument());
        } else {
          v.user.closeBox();
        }
      });
      ASSERT_TRUE(v.user.press("About"));
      DialogUser::settle();
      EXPECT_EQ(v.boxes(), std::vector<std::string>{"Viewer Error: The web-link plug-in is not available"});
      EXPECT_TRUE(v.user.assistDialogs().empty());
      EXPECT_EQ(v.user.dialog(), nullptr);
      EXPECT_TRUE(v.host.alerts().empty());
    });
  }
}

// Each failing About command opens an assistance dialog of its own: at
// least 600 by 180 and as large as its controls need, centred, above the
// others, resizable, the instructions (whole, not cut short) and six links in
// order, each as wide as the dialog and at its natural height.
TEST(AssistanceDialog, TwoFailuresLeaveTwoDialogs) {
  TAVIK_IN_FRESH_PROCESS({
    AboutScene scene;
    AboutScene::setTemporaryFolder(folderOfLength(scene.tmp, 246));
    AboutViewer v(scene);
    ASSERT_TRUE(v.user.press("About"));
    ASSERT_EQ(v.user.assistDialogs().size(), 1u);
    ASSERT_TRUE(v.user.press("About"));
    DialogUser::settle();
    const std::vector<wxWindow*> dialogs = v.user.assistDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(v.user.messageBoxes().size(), 2u);
    EXPECT_NE(dialogs[0], dialogs[1]);

    wxWindow* d = dialogs[0];
    EXPECT_TRUE(d->IsShown());
    EXPECT_EQ(d->GetLabel().utf8_string(),
              "Creation of a temporary file on some systems be problematic, the following may help\n");
    EXPECT_GE(d->GetSize().GetWidth(), 600);
    EXPECT_GE(d->GetSize().GetHeight(), 180);
    const long style = d->GetWindowStyleFlag();
    EXPECT_TRUE((style & wxSTAY_ON_TOP) && (style & wxRESIZE_BORDER) && (style & wxCLOSE_BOX));
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const wxRect at = d->GetRect();
    EXPECT_LE(std::abs((at.x + at.width / 2) - (screen.x + screen.width / 2)), 2);
    EXPECT_LE(std::abs((at.y + at.height / 2) - (screen.y + screen.height / 2)), 2);

    const wxWindowList& children = d->GetChildren();
    ASSERT_EQ(children.size(), 7u);
    auto* text = wxDynamicCast(children[0], wxStaticText);
    ASSERT_NE(text, nullptr);
    const std::string instructions = text->GetLabel().utf8_string();
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 3) << instructions;
    EXPECT_NE(instructions.find("/tmp"), std::string::npos);
    EXPECT_FALSE(text->IsEllipsized());
    int previousBottom = -1;
    for (std::size_t i = 0; i < children.size(); ++i) {
      SCOPED_TRACE(i);
      wxWindow* child = children[i];
      EXPECT_TRUE(child->IsShown());
      EXPECT_EQ(child->GetSize().GetWidth(), d->GetClientSize().GetWidth());
      EXPECT_GE(child->GetPosition().y, previousBottom);
      EXPECT_GE(child->GetSize().GetHeight(), child->GetBestSize().GetHeight());
      previousBottom = child->GetPosition().y + child->GetSize().GetHeight();
      EXPECT_LE(previousBottom, d->GetClientSize().GetHeight());
      if (i == 0) continue;
      auto* link = wxDynamicCast(child, wxHyperlinkCtrl);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->GetName(), "hyperlink");
      EXPECT_FALSE(link->GetLabel().empty());
      EXPECT_EQ(link->GetURL().rfind("https://", 0), 0u);
    }
    // The search dialog is still the user's.
    EXPECT_TRUE(v.user.dialogShown());
  });
}

// The help page from the dialog's Help button (message boxes, no assistance
// dialog) and from the Help menu item (host alerts).
TEST(HelpLinks, ButtonAndMenuItem) {
  struct Case {
    bool menu;
    bool webLinkPresent;
    bool webLinkOpens;
    std::vector<std::string> boxes;
    std::vector<std::string> alerts;
    bool urlOpened;
  };
  const std::vector<Case> cases = {
      {false, true, true, {}, {}, true},
      {false, false, true, {"Viewer Setup Error: The web-link plug-in is not available"}, {}, false},
      {false, true, false, {"World Wide Web Error: The web link could not be accessed"}, {}, true},
      {true, true, true, {}, {}, true},
      {true, false, true, {}, {"The web-link plug-in is not available"}, false},
      {true, true, false, {}, {"The web could not be accessed"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.menu ? "menu" : "button") + (c.webLinkPresent ? "" : ", no web link") +
                 (c.webLinkOpens ? "" : ", web link fails"));
    TAVIK_IN_FRESH_PROCESS({
      AboutScene scene;
      AboutViewer v(scene, webLinkConfig(c.webLinkPresent, c.webLinkOpens));
      if (c.menu) {
        ASSERT_TRUE(v.host.executeMenuItem("dovk:ZARVOTAVIKHelp"));
      } else {
        ASSERT_TRUE(v.user.press("Help"));
      }
      EXPECT_EQ(v.boxes(), c.boxes);
      EXPECT_EQ(v.host.alerts(), c.alerts);
      EXPECT_EQ(v.host.openedUrls(),
                c.urlOpened ? std::vector<std::string>{kHelpUrl} : std::vector<std::string>{});
      EXPECT_TRUE(v.user.assistDialogs().empty());
      EXPECT_EQ(v.host.frameDepth(), 0);
    });
  }
}

// The Help and About handlers act only for their own buttons: a click event
// with their identifier from another control passes on without effect.
TEST(HelpLinks, HandlersActOnlyForTheirOwnButtons) {
  TAVIK_IN_FRESH_PROCESS({
    AboutScene scene;
    AboutViewer v(scene);
    wxWindow* other = v.user.control("Search");
    ASSERT_NE(other, nullptr);
    for (const int id : {6002, 6003}) {
      wxCommandEvent click(wxEVT_BUTTON, id);
      click.SetEventObject(other);
      v.user.dialog()->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_TRUE(v.host.openedUrls().empty());
    EXPECT_FALSE(fs::exists(scene.aboutFile()));
    EXPECT_TRUE(v.user.messageBoxes().empty());
  });
}

// A host raise while the About page is opened: one alert naming the command,
// no message box and no assistance dialog.
TEST(AboutCommand, HostRaiseIsReportedOnce) {
  TAVIK_IN_FRESH_PROCESS({
    AboutScene scene;
    AboutViewer v(scene);
    v.host.raiseAt({"Core", 10, v.host.callCount("Core", 10) + 1, 0x40000077, "injected"});
    ASSERT_TRUE(v.user.press("About"));
    ASSERT_EQ(v.host.alerts().size(), 1u);
    EXPECT_NE(v.host.alerts()[0].find("Exception Raised in dovkSearchDialog::AboutButton\ninjected"),
              std::string::npos);
    EXPECT_TRUE(v.user.messageBoxes().empty());
    EXPECT_TRUE(v.user.assistDialogs().empty());
    EXPECT_EQ(v.host.frameDepth(), 0);
  });
}

// --- the written page in a browser engine ------------------------------------------

// The DOM of a page as a browser engine without a display builds it (and runs
// its scripts); nullopt when there is no engine here.
std::optional<std::string> browserDom(const std::string& url) {
  if (std::system("command -v chromium > /dev/null 2>&1") != 0) return std::nullopt;
  char profile[] = "/tmp/tavik-chromium-XXXXXX";
  if (!::mkdtemp(profile)) return std::nullopt;
  const std::string command =
      std::string(
          "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
          "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=") +
      profile + " --dump-dom '" + url + "' 2>/dev/null";
  std::string dom;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    if (::pclose(pipe) != 0) dom.clear();
  }
  std::error_code ec;
  fs::remove_all(profile, ec);
  return dom;
}

// The About page of a document with a hostile title, opened from its URL:
// it parses, holds the title as text (no element made, no script run), and
// links to the pages the About page lists.
TEST(AboutPageInBrowser, HostileTitleStaysTextAndLinksAreTheListedOnes) {
  const std::string title = "<img src=x onerror=\"document.body.setAttribute('data-pwned','1')\"> \"Q&A\"";
  TAVIK_IN_FRESH_PROCESS({
    AboutScene scene(title, "3");
    AboutViewer v(scene);
    ASSERT_TRUE(v.user.press("About"));
    ASSERT_TRUE(v.user.messageBoxes().empty());
    ASSERT_EQ(v.host.openedUrls().size(), 1u);
    const std::optional<std::string> dom = browserDom(v.host.openedUrls()[0]);
    if (!dom) {
      std::fprintf(stderr, "no chromium here: the page was not opened in a browser\n");
      return;
    }
    ASSERT_EQ(dom->rfind("<html>", 0), 0u) << *dom;
    EXPECT_EQ(dom->find("<img"), std::string::npos) << *dom;
    EXPECT_EQ(dom->find("data-pwned=\""), std::string::npos) << *dom;
    EXPECT_NE(dom->find("<b>Index Level for: </b><br><i>&lt;img src=x onerror=\"document.body.setAttribute("
                        "'data-pwned','1')\"&gt; \"Q&amp;A\"</i> is 3</p>"),
              std::string::npos)
        << *dom;

    std::smatch created;
    ASSERT_TRUE(std::regex_search(*dom, created, std::regex("Created: ([0-9]{8})<br>")));
    const std::string date = created[1];
    std::vector<std::pair<std::string, std::string>> links;
    const std::regex anchor("<a href=\"([^\"]*)\">([^<]*)</a>");
    for (auto it = std::sregex_iterator(dom->begin(), dom->end(), anchor); it != std::sregex_iterator();
         ++it) {
      links.emplace_back((*it)[1], (*it)[2]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"https://ftp.example.com/ps/products/tessarin/tools/dovkread.txt", "The ZarvoTavik ReadMe file"},
        {"https://support.example.com/support/dcf/preview.wss?host=main.example.com&amp;db=tavik&amp;"
         "unid=0000TAVIK0001&amp;taxOC=SSTAVIK&amp;MD=2005-09-22&amp;sid=",
         "The Tessarin ZarvoTavik FAQ"},
        {"https://support.example.com/support/docview.wss?uid=tavik151", "The Tessarin ZarvoTavik Web Site"},
        {"https://www.example.com/", "www.example.com"},
        {"https://indexing.example.com/codeigniter/index.php/upload/login", "The PDF Indexer"},
        {"mailto:tavik-support@example.com?Subject=dovkZARVOTAVIK " + date +
             "&amp;Cc=tavik-team@example.com&amp;body=%3Cimg%20src%3Dx%20onerror%3D%22document.body."
             "setAttribute"
             "%28%27data-pwned%27%2C%271%27%29%22%3E%20%22Q%26A%22  Please add a brief description of the "
             "problem, "
             "and append any PDFs associated with it",
         "tavik-support@example.com"},
        {"https://www.example.com/software/applications/office/tessarin", "The Tessarin Family Home Page"},
    };
    EXPECT_EQ(links, expected) << *dom;
  });
}

}  // namespace
