#include "ui/viewer/confined_browser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>
#include <QVariant>

#include "uicore/viewer_pages.h"

namespace qg::ui {

namespace {

// The biggest file shown: a page may be several times the message it was
// built from (escaping and colour tags), the message at most
// kViewerMessageLimit bytes.
constexpr qint64 kLargestResource = 8 * static_cast<qint64>(kViewerMessageLimit);

}  // namespace

ConfinedBrowser::ConfinedBrowser(const QString& folder, QWidget* parent)
    : QTextBrowser(parent), folder_(folder) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

void ConfinedBrowser::showPage(const QString& fileName) {
  const QUrl page = QUrl::fromLocalFile(folder_ + QLatin1Char('/') + fileName);
  if (source() == page) {
    reload();
  } else {
    setSource(page, QTextDocument::HtmlResource);
  }
}

QString ConfinedBrowser::allowedPath(const QUrl& name) const {
  QUrl url = name;
  if (url.isRelative()) url = QUrl::fromLocalFile(folder_ + QLatin1Char('/')).resolved(url);
  if (!url.isLocalFile() || !url.host().isEmpty()) return {};
  const QFileInfo folder(folder_);
  if (folder.isSymLink()) return {};
  const QString canonicalFolder = folder.canonicalFilePath();
  if (canonicalFolder.isEmpty()) return {};
  const QFileInfo file(url.toLocalFile());
  const QString canonical = file.canonicalFilePath();  // links resolved; empty when missing
  if (canonical.isEmpty()) return {};
  const QFileInfo target(canonical);
  if (!target.isFile() || target.absolutePath() != canonicalFolder) return {};
  return canonical;
}

QVariant ConfinedBrowser::loadResource(int type, const QUrl& name) {
  const QString path = allowedPath(name);
  QByteArray bytes;
  if (!path.isEmpty()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestResource) {
      filesRead_.append(path);
      bytes = file.read(kLargestResource);
    }
  }
  if (type != QTextDocument::ImageResource) return bytes;
  // A picture is always answered with an image: given no image, the
  // document's image handler loads the name as a path of its own, relative
  // to the working directory or absolute, past this gate.
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) {
    image = QImage(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  }
  return image;
}

}  // namespace qg::ui
