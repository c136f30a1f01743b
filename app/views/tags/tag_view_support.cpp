#include "views/tags/tag_view_support.h"

#include "utils/detached_task.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace zd {

QString tagText(const char16_t *english, const char16_t *german, const char16_t *chinese) {
    if (!S::hasCurrent())
        return QString::fromUtf16(english);
    return S::pick(QString::fromUtf16(english), QString::fromUtf16(german), QString::fromUtf16(chinese));
}

QString tagBelongsToText() { return tagText(u"Belongs to", u"Geh\u00F6rt zu", u"\u6240\u5C5E"); }

QStringList tagParentsOf(const QString &tagId) {
    if (const TagNode *node = TagService::instance().graph().getNode(tagId))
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
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

TagWrapLayout::TagWrapLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

TagWrapLayout::~TagWrapLayout() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TagWrapLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *TagWrapLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int TagWrapLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

void TagWrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const QMargins m = contentsMargins();
    const int needed = arrange(rect.marginsRemoved(m), true) + m.top() + m.bottom();
    // Box layouts give a wrap only its minimum height: keep that at what its lines need at
    // this width, so a second line is never cut off.
    if (QWidget *host = parentWidget(); host && host->minimumHeight() != needed)
        host->setMinimumHeight(needed);
}

QSize TagWrapLayout::sizeHint() const {
    // Once placed, the lines at the width it has; before that one line of every item.
    if (const int placed = geometry().width(); placed > 0)
        return {placed, heightForWidth(placed)};
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        const QSize s = item->sizeHint();
        width += s.width() + (width > 0 ? m_gap : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize TagWrapLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int TagWrapLayout::arrange(const QRect &rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    QList<QPair<QLayoutItem *, QPoint>> line;
    const auto flush = [&] {
        if (apply) {
            for (const auto &[item, at] : line) {
                const QSize size = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
                item->setGeometry(QRect(QPoint(at.x(), at.y() + (lineHeight - size.height()) / 2), size));
            }
        }
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            flush();
            x = rect.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        line.append({item, QPoint(x, y)});
        x += size.width() + m_gap;
        lineHeight = std::max(lineHeight, size.height());
    }
    flush();
    return y + lineHeight - rect.y();
}

} // namespace zd
