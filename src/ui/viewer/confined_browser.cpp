/*
 * Pages and their resources are read only through PageGate::allowedPath, which resolves a name
 * against the folder and accepts only an existing regular file whose canonical path lies directly
 * in the canonical folder. load reads such a file up to kLargestResource bytes, records its path
 * under the mutex, and answers every picture request with an image. buildPageDocument loads and
 * decodes a page on the calling thread, then hands the ConfinedDocument to the owner thread.
 * ConfinedBrowser holds the shown document in shown_, and both it and the document send
 * loadResource through the same gate.
 */
#include "ui/viewer/confined_browser.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringDecoder>
#include <QVariant>
#include <cctype>

#include "ui/toolkit/ui_text.h"
#include "uicore/viewer_pages.h"

namespace qg::ui {

namespace {

// The biggest file served: a page may be several times the message it was
// built from (escaping and colour tags), the message at most
// kViewerMessageLimit bytes.
constexpr qint64 kLargestResource = 8 * static_cast<qint64>(kViewerMessageLimit);
// Where a page's charset is looked for.
constexpr qsizetype kCharsetSearchBytes = 1024;

// The charset a page names near its start ("charset=NAME"), or empty.
QByteArray pageCharset(const QByteArray& page) {
  // Lowercased, so the search and the returned name are both lowercase.
  const QByteArray head = page.left(kCharsetSearchBytes).toLower();
  const qsizetype at = head.indexOf("charset=");
  if (at < 0) return {};
  // 8 is the length of "charset="; in charset="UTF-8" the name read is "utf-8".
  qsizetype begin = at + 8;
  while (begin < head.size() && (head[begin] == '"' || head[begin] == '\'')) ++begin;
  qsizetype end = begin;
  while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) != 0 ||
                               head[end] == '-' || head[end] == '_' || head[end] == ':')) {
    ++end;
  }
  return head.mid(begin, end - begin);
}

QString decodePage(const QByteArray& page) {
  const QByteArray charset = pageCharset(page);
  // Both Windows-1251 names, and any charset Qt cannot decode, fall through to the Windows-1251
  // decoding below.
  if (!charset.isEmpty() && charset != "windows-1251" && charset != "cp1251") {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(page);
  }
  return fromWindows1251(std::string_view(page.constData(), static_cast<std::size_t>(page.size())));
}

}  // namespace

PageGate::PageGate(QString folder) : folder_(std::move(folder)) {}

QUrl PageGate::folderUrl() const {
  return QUrl::fromLocalFile(folder_ + QLatin1Char('/'));
}

QString PageGate::allowedPath(const QUrl& name) const {
  QUrl url = name;
  // folderUrl ends in '/', so "a.png" resolves to a file inside the folder rather than beside it.
  if (url.isRelative()) url = folderUrl().resolved(url);
  // Remote addresses and file URLs that name a host are refused.
  if (!url.isLocalFile() || !url.host().isEmpty()) return {};
  const QFileInfo folder(folder_);
  if (folder.isSymLink()) return {};
  const QString canonicalFolder = folder.canonicalFilePath();
  // An empty canonical path means the folder does not exist yet.
  if (canonicalFolder.isEmpty()) return {};
  const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();  // links resolved
  if (canonical.isEmpty()) return {};                                          // missing
  const QFileInfo target(canonical);
  // Comparing the parent path exactly also refuses files in subfolders.
  if (!target.isFile() || target.absolutePath() != canonicalFolder) return {};
  return canonical;
}

QVariant PageGate::load(int type, const QUrl& name) {
  const QString path = allowedPath(name);
  QByteArray bytes;
  if (!path.isEmpty()) {
    QFile file(path);
    // A file that cannot be opened or is larger than the limit yields an empty byte array.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kLargestResource) {
      bytes = file.read(kLargestResource);
      const std::lock_guard lock(mutex_);
      filesRead_.append(path);
    }
  }
  if (type != QTextDocument::ImageResource) return bytes;
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) {
    // Refused or undecodable pictures still give an image, so QTextDocument does not try the name
    // as a path.
    image = QImage(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  }
  return image;
}

QStringList PageGate::filesRead() const {
  const std::lock_guard lock(mutex_);
  return filesRead_;
}

ConfinedDocument::ConfinedDocument(std::shared_ptr<PageGate> gate) : gate_(std::move(gate)) {
  // Relative names inside the page then resolve against the folder.
  setBaseUrl(gate_->folderUrl());
}

QVariant ConfinedDocument::loadResource(int type, const QUrl& name) {
  return gate_->load(type, name);
}

std::shared_ptr<QTextDocument> buildPageDocument(const std::shared_ptr<PageGate>& gate,
                                                 const QString& fileName, QThread* owner) {
  const QVariant page =
      gate->load(QTextDocument::HtmlResource, gate->folderUrl().resolved(QUrl(fileName)));
  const QByteArray bytes = page.toByteArray();
  // An unreadable, refused or empty page file gives a null document.
  if (bytes.isEmpty()) return {};
  auto document = std::make_shared<ConfinedDocument>(gate);
  document->setHtml(decodePage(bytes));
  // Parsed here, then given to owner's thread so the GUI thread may use and delete it.
  document->moveToThread(owner);
  return document;
}

ConfinedBrowser::ConfinedBrowser(std::shared_ptr<PageGate> gate, QWidget* parent)
    : QTextBrowser(parent), gate_(std::move(gate)) {
  // Clicked links are not followed.
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

ConfinedBrowser::~ConfinedBrowser() {
  // The view lets go of the shown document before it is deleted.
  setDocument(nullptr);
}

void ConfinedBrowser::showDocument(std::shared_ptr<QTextDocument> document) {
  if (!document) {
    showNothing();
    return;
  }
  setDocument(document.get());
  // The old document is released only after the view has switched to the new one.
  shown_ = std::move(document);  // the previous one is deleted after the switch
}

void ConfinedBrowser::showNothing() {
  setDocument(nullptr);  // a fresh, empty document of the view's own
  shown_.reset();
}

QVariant ConfinedBrowser::loadResource(int type, const QUrl& name) {
  return gate_->load(type, name);
}

}  // namespace qg::ui
