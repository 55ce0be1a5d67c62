/*
 * Drives a MessageViewer on a temporary home folder and checks what it shows and which files it
 * touches. Small helpers write and read raw files and build one-colour PNG images. OpenWatch uses
 * Linux inotify to count opens and reads inside one folder, so a test can show the viewer never
 * opened a file there. The fixture first points the program directory at the home and writes the
 * idle word into the viewer command file. Each test then builds a viewer from the PathBlock and
 * LanguageTable, waits on its pagesShown or pageShown signal, and checks labels, buttons and the
 * pages it wrote.
 */
#include "ui/viewer/message_viewer.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>

#include "engine/engine_state.h"
#include "ui/viewer/confined_browser.h"
#include "uicore/viewer_folder.h"
#include "uicore/window_placement.h"
#include "unit/test_folder.h"

namespace qg::ui {
namespace {

// Upper bound in milliseconds for each signal wait, so a viewer that never answers fails its test
// instead of hanging it.
constexpr int kWaitMs = 10'000;

void writeFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given, such as the CRLF line ends of the messages below; the
  // temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, because the iterator range is then empty.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

QByteArray pngBytes(QColor colour) {
  // One colour per picture tells where a drawn image came from: red for the file outside the
  // folder, green for the message's own inline part.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Counts opens and reads of the files in one folder.
class OpenWatch {
 public:
  // The descriptor is non-blocking, so take() can drain the queued events and return at once when
  // none are left; the watch covers only the folder's direct entries, for opens and reads.
  explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() { ::close(fd_); }
  // Events since the last call.
  int take() {
    // Counts events rather than distinct files, so one open followed by one read of the same file
    // gives 2.
    int events = 0;
    // Aligned so the bytes can be read as inotify_event records.
    alignas(inotify_event) char buffer[4096];
    // Reads until read returns 0 or -1; with IN_NONBLOCK an empty queue returns -1, which ends the
    // loop.
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        ++events;
        // Each record is a fixed header followed by len bytes of name, so the next record starts
        // after both; a record whose name takes 16 bytes advances the cursor by
        // sizeof(inotify_event) + 16.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return events;
  }

 private:
  // Inotify descriptor owned by the watch and closed when the watch is destroyed.
  int fd_;
};

class MessageViewerTest : public ::testing::Test {
 protected:
  MessageViewerTest() {
    // Runs before any viewer is built, so each test's viewer starts from the idle command in a
    // home of its own.
    paths.setProgramDir(home.root());
    writeViewerCommand(paths.viewerCommand, kViewerIdle);
  }
  // The viewer's working folder under the home; the tests look there for the pages it writes, such
  // as txt.htm and htm.htm.
  std::string folder() const { return viewerFolderPath(home.root()); }

  TestFolder home;
  PathBlock paths;
  LanguageTable language;
};

// A hostile HTML message names remote servers, files outside the viewer's
// folder and a link in the folder that leads out of it; only its own inline
// picture may be read.
TEST_F(MessageViewerTest, AHostilePageReachesNeitherTheNetworkNorFilesOutsideTheFolder) {
  // A local server stands in for every remote host the page names: any attempt to fetch an http or
  // https address opens a connection to it and is counted.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
  // Listening on port 0 took a free port, and every remote address in the page uses it.
  const std::string remote = "127.0.0.1:" + std::to_string(server.serverPort());

  // Files outside the viewer's folder that the page names by absolute path, by file URL and by a
  // relative path.
  const std::string outside = home.path("outside");
  std::filesystem::create_directories(outside);
  writeFile(outside + "/secret.png", pngBytes(Qt::red).toStdString());
  writeFile(outside + "/secret.css", "body { color: red }");

  // Reaches out in every way checked here: stylesheets by http and by absolute path, body and
  // table backgrounds, images by http, https, file URL, absolute path, relative path and a link
  // name in the folder, the inline cid picture, and a remote link.
  const std::string page = "<html><head><link rel=stylesheet href=\"http://" + remote +
                           "/s.css\">"
                           "<link rel=stylesheet href=\"" +
                           outside +
                           "/secret.css\"></head>"
                           "<body background=\"https://" +
                           remote +
                           "/bg.png\">"
                           "<img src=\"http://" +
                           remote + "/a.png\"><img src=\"https://" + remote +
                           "/b.png\">"
                           "<img src=\"file://" +
                           outside + "/secret.png\"><img src=\"" + outside +
                           "/secret.png\">"
                           "<img src=\"../outside/secret.png\"><img src=\"escape.png\">"
                           "<table background=\"file://" +
                           outside +
                           "/secret.png\"><tr><td>cell</td></tr></table>"
                           "<img src=\"cid:pic1\"><a href=\"http://" +
                           remote + "/go\">go</a></body></html>";
  // A multipart/related message whose second part is the green PNG under Content-ID pic1, the only
  // picture the page may show.
  const std::string message =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: hostile\r\n"
      "Content-Type: multipart/related; boundary=\"XX\"\r\n\r\n"
      "--XX\r\nContent-Type: text/html\r\n\r\n" +
      page +
      "\r\n"
      "--XX\r\nContent-Type: image/png\r\nContent-ID: <pic1>\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      pngBytes(Qt::green).toBase64().toStdString() + "\r\n--XX--\r\n";
  writeFile(home.path("hostile.msg"), message);

  // The watch starts before the viewer exists, so an open of an outside file while the viewer
  // builds or draws the page is counted.
  OpenWatch watch(outside);
  MessageViewer viewer(paths, language);
  QSignalSpy shown(&viewer, &MessageViewer::pagesShown);
  viewer.open(home.path("hostile.msg"));
  ASSERT_TRUE(shown.wait(kWaitMs));
  // The message has an HTML part, so the viewer opens in the HTML view.
  ASSERT_EQ(viewer.currentView(), ViewerView::kHtml);
  // A link placed in the folder that points out of it, then every view drawn.
  std::filesystem::create_symlink(outside + "/secret.png", folder() + "/escape.png");
  QSignalSpy pageShown(&viewer, &MessageViewer::pageShown);
  // grab() paints each view and so loads whatever its page names; the HTML view comes last, so the
  // browser holds that page for the keyboard check below.
  for (const ViewerView view : {ViewerView::kSource, ViewerView::kAttachments, ViewerView::kHtml}) {
    viewer.showView(view);
    ASSERT_TRUE(pageShown.wait(kWaitMs));
    viewer.grab();
  }
  // A link activated from the keyboard is not followed.
  auto* browser = const_cast<ConfinedBrowser*>(viewer.browser());
  const QUrl before = browser->source();
  QSignalSpy clicked(browser, &QTextBrowser::anchorClicked);
  // Tab moves focus to the page's one link, the remote go link, and Return activates it;
  // anchorClicked fires once, yet the source must stay the same.
  QTest::keyClick(browser, Qt::Key_Tab);
  QTest::keyClick(browser, Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(browser->source(), before);
  // The pause lets a delayed fetch reach the server before the counts are read.
  QTest::qWait(1000);

  EXPECT_EQ(connections, 0);
  EXPECT_EQ(watch.take(), 0) << "a file outside the viewer's folder was opened";
  // The canonical path makes a folder reached through a symlink compare equal to the paths the
  // browser records.
  const QString canonicalFolder = QFileInfo(QString::fromStdString(folder())).canonicalFilePath();
  // filesRead lists what the confined browser loaded; 00000000.fl in the folder must be among
  // them, and every entry must lie directly in the folder, which excludes the target of
  // escape.png.
  ASSERT_TRUE(browser->filesRead().contains(canonicalFolder + "/00000000.fl"));
  for (const QString& path : browser->filesRead()) {
    EXPECT_EQ(QFileInfo(path).absolutePath(), canonicalFolder) << path.toStdString();
  }

  // The same page in a plain QTextBrowser does open the outside files: the
  // watch sees what it is meant to see.
  QTextBrowser plain;
  // The same htm.htm, loaded and painted in an unconfined QTextBrowser, must cause outside opens;
  // otherwise the zero count above could simply mean the watch saw nothing.
  plain.setSource(QUrl::fromLocalFile(QString::fromStdString(folder() + "/htm.htm")));
  plain.show();
  plain.grab();
  EXPECT_GT(watch.take(), 0);
}

TEST_F(MessageViewerTest, AResultOvertakenByANewerRequestIsDropped) {
  writeFile(home.path("first.msg"), "Subject: first\r\n\r\nfirst body\r\n");
  writeFile(home.path("second.msg"), "Subject: second\r\n\r\nsecond body\r\n");
  MessageViewer viewer(paths, language);
  QSignalSpy shown(&viewer, &MessageViewer::pagesShown);
  // Both asked for before the event loop runs: the first build's result
  // arrives when the second is already the newest.
  viewer.open(home.path("first.msg"));
  viewer.open(home.path("second.msg"));
  ASSERT_TRUE(shown.wait(kWaitMs));
  // Waiting past the first signal lets a late pagesShown from the dropped build still be counted.
  QTest::qWait(300);
  EXPECT_EQ(shown.count(), 1);
  // The label shows the value after one leading blank.
  EXPECT_EQ(viewer.valueLabel(ViewerField::kSubject)->text(), QStringLiteral(" second"));
  // txt.htm in the folder must hold the second message's body, so the page on disk also came from
  // the newest request.
  EXPECT_NE(readFile(folder() + "/txt.htm").find("second body"), std::string::npos);
}

TEST_F(MessageViewerTest, TheMailboxOpensHidesAndEndsTheWindow) {
  // 200 characters, longer than the 128 the Subject label shows.
  const std::string subject(200, 'x');
  writeFile(home.path("plain.msg"),
            "From: a@example.com\r\nSubject: " + subject + "\r\n\r\nhello\r\n");
  MessageViewer viewer(paths, language);
  EXPECT_FALSE(viewer.isVisible());
  // The window place is in wiev.set right after construction, at the default size, before the
  // window has ever been shown.
  const std::optional<uicore::WindowPlace> place = uicore::readWindowPlace(home.path("wiev.set"));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->width, MessageViewer::kDefaultWidth);
  EXPECT_EQ(place->height, MessageViewer::kDefaultHeight);

  QSignalSpy shown(&viewer, &MessageViewer::pagesShown);
  // Writing a message path into the command file is the request; the viewer's own polling picks it
  // up, with no direct call.
  writeViewerCommand(paths.viewerCommand, home.path("plain.msg"));
  ASSERT_TRUE(shown.wait(kWaitMs));
  EXPECT_TRUE(viewer.isVisible());
  // Text but no HTML and no attachments: the text view first, the others off.
  EXPECT_EQ(viewer.currentView(), ViewerView::kText);
  EXPECT_TRUE(viewer.viewButton(ViewerView::kText)->isChecked());
  EXPECT_TRUE(viewer.viewButton(ViewerView::kSource)->isEnabled());
  EXPECT_FALSE(viewer.viewButton(ViewerView::kHtml)->isEnabled());
  EXPECT_FALSE(viewer.viewButton(ViewerView::kAttachments)->isEnabled());
  EXPECT_EQ(viewer.valueLabel(ViewerField::kFrom)->text(), QStringLiteral(" a@example.com"));
  // The Subject label shows 128 characters: the blank and 127 of the value.
  EXPECT_EQ(viewer.valueLabel(ViewerField::kSubject)->text(),
            QString::fromStdString(" " + subject.substr(0, 127)));

  // Closing hides the window and sets the command word back to idle, but the viewer keeps running.
  viewer.close();  // the close button
  EXPECT_EQ(viewerCommandWord(paths.viewerCommand), kViewerIdle);
  EXPECT_FALSE(viewer.isVisible());

  // The quit word ends the viewer; QTRY keeps running the event loop until the flag is set, and
  // the command file must then record that the viewer quit.
  writeViewerCommand(paths.viewerCommand, kViewerQuit);
  QTRY_VERIFY_WITH_TIMEOUT(viewer.hasQuit(), kWaitMs);
  EXPECT_TRUE(viewerHasQuit(paths.viewerCommand));
}

// The viewer stops looking at a settled mailbox; a write it is told of
// wakes it, and the path opens.
TEST_F(MessageViewerTest, ASettledMailboxIsLookedAtAgainOnlyWhenWritten) {
  // A plain message with no HTML part, enough to make the viewer show its window.
  writeFile(home.path("plain.msg"), "From: a@example.com\r\nSubject: s\r\n\r\nhello\r\n");
  MessageViewer viewer(paths, language);
  // Polling stops once the command file has stayed unchanged.
  QTRY_VERIFY_WITH_TIMEOUT(!viewer.polling(), kWaitMs);
  QSignalSpy shown(&viewer, &MessageViewer::pagesShown);
  writeViewerCommand(paths.viewerCommand, home.path("plain.msg"));
  // commandWritten is the notice of a write and must turn polling back on at once, before the
  // event loop runs.
  viewer.commandWritten();
  EXPECT_TRUE(viewer.polling());
  ASSERT_TRUE(shown.wait(kWaitMs));
  EXPECT_TRUE(viewer.isVisible());
  // After the path is handled the file settles again, so polling stops once more.
  QTRY_VERIFY_WITH_TIMEOUT(!viewer.polling(), kWaitMs);
}

}  // namespace
}  // namespace qg::ui
