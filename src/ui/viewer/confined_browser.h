// The page view of the message viewer: a QTextBrowser that reads only files
// lying directly in one folder (the viewer's TMPWIEV). A page names whatever
// it likes (remote addresses, absolute paths, "../" paths, links placed in
// the folder); every resource whose canonical path is not a plain file inside
// the folder's canonical path is refused, so nothing leaves the machine and
// no other file is read. Links are never followed. GUI thread only.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>

namespace qg::ui {

class ConfinedBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  // folder: the one folder whose files may be read (need not exist yet).
  explicit ConfinedBrowser(const QString& folder, QWidget* parent = nullptr);

  // Shows the page file of the folder (a plain file name), read again even
  // when it is the page already shown.
  void showPage(const QString& fileName);

  // The canonical paths read so far, in order (for the tests).
  const QStringList& filesRead() const { return filesRead_; }

 protected:
  // Every page, picture and style sheet the document wants comes through
  // here. A refusal is an empty byte array (a picture: an empty image),
  // never a null QVariant: with a null answer QTextDocument opens the local
  // file itself.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  // The canonical path of name when it is a plain file directly inside the
  // folder; empty otherwise.
  QString allowedPath(const QUrl& name) const;

  QString folder_;
  QStringList filesRead_;
};

}  // namespace qg::ui
