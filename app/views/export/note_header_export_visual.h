#pragma once
// The note header as visual captures show it: the editor's own header view, filled from the
// note's metadata, with nothing to edit or focus.
#include "core/header/header_style.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteHeaderExportVisual {
public:
    QString title;
    QStringList tags;
    QString paperColorHex;
    qint64 createdAtMs = 0;
    std::optional<QString> fontFamily;
    double fontSize = 16.5;
    HeaderStyle headerStyle = HeaderStyle::defaultStyle;
    std::optional<QString> subtitle;
    std::optional<QString> authorLine;
    std::optional<QString> abstractText;
    std::optional<QString> coverImageId;
    // Supplies the cover picture by id; the header view draws no cover yet, so it is kept for
    // the capture that will.
    std::function<std::optional<QImage>(const QString &imageId)> coverLoader;

    // The header laid out at `width`, sized to its height.
    std::unique_ptr<QWidget> build(double width = 600) const;
};

} // namespace zd
