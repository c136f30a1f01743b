/*
 * Gives the tag controls thin wrappers over the translations, the tag graph, the detached task
 * runner and the icon font. Each function stands alone and keeps no state.
 */
#include "views/tags/tag_view_support.h"

#include "utils/detached_task.h"
#include "core/tags/tag_graph.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace zd {

QString tagBelongsToText() { return S::current().tag_view_belongs_to(); }

QStringList tagParentsOf(const TagGraph &graph, const QString &tagId) {
    if (const TagNode *node = graph.getNode(tagId))
        return node->parents;
    return {};
}

void runTagTaskDetached(QCoro::Task<void> task, const QString &what) {
    runDetachedTask(std::move(task), QStringLiteral("[Tags] ") + what);
}

QLabel *tagIconLabel(char32_t codePoint, int pixelSize, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(MaterialIcons::text(codePoint), parent);
    label->setFont(MaterialIcons::font(pixelSize));
    // A style sheet colour holds inside buttons and styled hosts, where a palette may not.
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    // Mouse events pass the icon by, so a press on the glyph goes to the button or chip it sits
    // on.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace zd
