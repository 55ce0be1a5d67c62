// The page view of the message viewer and what it may read. A page names
// whatever it likes (remote addresses, absolute paths, "../" paths, links
// placed in the folder); the PageGate serves only plain files whose canonical
// path lies directly in the canonical folder (the viewer's TMPWIEV), so
// nothing leaves the machine and no other file is read. Pages become
// documents off the GUI thread (parsing a page of several megabytes takes
// seconds) and are shown in a ConfinedBrowser, which follows no link.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <memory>
#include <mutex>

namespace qg::ui {

class PageGate {
 public:
  // folder: the one folder whose files may be read (need not exist yet).
  explicit PageGate(QString folder);

  // A resource of a page: the file's bytes when it may be read, an empty
  // byte array otherwise, and for a picture always an image (a transparent
  // pixel when refused or not decodable). Never a null QVariant: given one,
  // QTextDocument opens the local file itself, and its image handler loads a
  // picture's name as a path when it got no image. Any thread.
  QVariant load(int type, const QUrl& name);
  // The folder as a URL that relative names resolve against.
  QUrl folderUrl() const;
  // The canonical paths read so far, in order (for the tests). Any thread.
  QStringList filesRead() const;

 private:
  // The canonical path of name when it is a plain file directly inside the
  // folder; empty otherwise.
  QString allowedPath(const QUrl& name) const;

  const QString folder_;
  mutable std::mutex mutex_;
  QStringList filesRead_;
};

// A document whose every resource comes through a PageGate.
class ConfinedDocument : public QTextDocument {
  Q_OBJECT
 public:
  explicit ConfinedDocument(std::shared_ptr<PageGate> gate);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::shared_ptr<PageGate> gate_;
};

// The document of the folder's page file fileName, parsed on the calling
// thread and handed to owner's thread; empty when the page cannot be read.
// Pages without a charset of their own are Windows-1251, as the viewer
// writes them.
std::shared_ptr<QTextDocument> buildPageDocument(const std::shared_ptr<PageGate>& gate,
                                                 const QString& fileName, QThread* owner);

class ConfinedBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  ConfinedBrowser(std::shared_ptr<PageGate> gate, QWidget* parent = nullptr);
  ~ConfinedBrowser() override;

  // Shows document (built by buildPageDocument), kept until the next one.
  void showDocument(std::shared_ptr<QTextDocument> document);
  // Shows nothing.
  void showNothing();
  QStringList filesRead() const { return gate_->filesRead(); }

 protected:
  // Whatever still asks the browser itself goes through the gate too.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::shared_ptr<PageGate> gate_;
  std::shared_ptr<QTextDocument> shown_;
};

}  // namespace qg::ui
