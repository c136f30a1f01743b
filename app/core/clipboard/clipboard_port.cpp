/*
 * Moves clipboard content between Qt and the editor. Reading hands out a detached copy, writing
 * offers one text as plain UTF-8, and two free functions take the HTML or the plain text out of
 * such a copy.
 */
#include "core/clipboard/clipboard_port.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringDecoder>

namespace zd {

std::unique_ptr<QMimeData> QtClipboardPort::read() {
    auto *clipboard = QGuiApplication::clipboard();
    const QMimeData *source = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!source)
        return nullptr;
    // The clipboard owns `source` and can replace it at any time, so each format goes into an
    // object the caller owns.
    auto copy = std::make_unique<QMimeData>();
    for (const QString &format : source->formats())
        copy->setData(format, source->data(format));
    return copy;
}

bool QtClipboardPort::writeText(const QString &text) {
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    data->setText(text);
    // setMimeData takes ownership of `data`, so nothing here deletes it.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // The write counts only when the clipboard now offers that text.
    const QMimeData *now = clipboard->mimeData(QClipboard::Clipboard);
    return now && now->text() == text;
}

QString htmlFromMimeData(const QMimeData &data) {
    if (!data.hasFormat(QStringLiteral("text/html")))
        return {};
    const QByteArray raw = data.data(QStringLiteral("text/html"));
    if (raw.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(raw.at(0)), b1 = static_cast<unsigned char>(raw.at(1));
        // FF FE marks little endian, FE FF big endian. The two mark bytes are cut off before
        // decoding.
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            QStringDecoder decoder(b0 == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            return decoder(raw.mid(2));
        }
    }
    return QString::fromUtf8(raw);
}

QString plainTextFromMimeData(const QMimeData &data) { return data.hasText() ? data.text() : QString(); }

} // namespace zd
