#pragma once
// The system clipboard as the editor's copy and paste see it: read its current content, write
// plain text. The application gives the Qt clipboard; tests give a payload they built.
#include <QMimeData>
#include <QString>

#include <memory>

namespace zd {

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // A copy of the current content; null when the clipboard cannot be read.
    virtual std::unique_ptr<QMimeData> read() = 0;
    // Writes text/plain (UTF-8) only; false when the write failed.
    virtual bool writeText(const QString &text) = 0;
};

// The application's clipboard (QGuiApplication::clipboard, X11 CLIPBOARD or Wayland).
class QtClipboardPort final : public ClipboardPort {
public:
    std::unique_ptr<QMimeData> read() override;
    bool writeText(const QString &text) override;
};

// Reads the HTML flavour, honouring a UTF-16 byte order mark; empty when there is none.
QString htmlFromMimeData(const QMimeData &data);
QString plainTextFromMimeData(const QMimeData &data);

} // namespace zd
