// The sync activity log block of the Vault Center's sync section.
#include "views/maintenance/sync_activity_section.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "views/maintenance/maintenance_center.h"
#include "views/maintenance/sync_section.h"
#include "ui/common/tap_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace sync_activity {

namespace {
// These are code points for the Material icon font. They draw properly only where
// MaterialIcons::font is set, which is why the labels below swap their font and the icon painter
// sets it itself.
constexpr char32_t kActivityUploadGlyph = 0xE2C3;
constexpr char32_t kActivityDownloadGlyph = 0xE2C0;
constexpr char32_t kActivityMergeGlyph = 0xEB98;
constexpr char32_t kActivityConflictGlyph = 0xE002;
constexpr char32_t kActivityDeleteGlyph = 0xE872;
constexpr char32_t kActivityErrorGlyph = 0xE000;
constexpr char32_t kActivityInfoGlyph = 0xE88E;
constexpr char32_t kActivityCompleteGlyph = 0xE2BF;
} // namespace

// Only conflicts and errors get a status colour; every other type shares one faded tone, so
// trouble stands out in a long list. Merge alone asks to be mirrored in right-to-left layouts.
ActivityVisual activityTypeVisual(sync::SyncActivityType type, const ColorScheme &scheme) {
    const QColor quiet = colorWithOpacity(scheme.onSurfaceVariant, 0.7);
    switch (type) {
    case sync::SyncActivityType::upload: return {kActivityUploadGlyph, quiet};
    case sync::SyncActivityType::download: return {kActivityDownloadGlyph, quiet};
    case sync::SyncActivityType::merge: return {kActivityMergeGlyph, quiet, true};
    case sync::SyncActivityType::conflict: return {kActivityConflictGlyph, StatusColor::warning(scheme, scheme.surface, 3.0)};
    case sync::SyncActivityType::deletion: return {kActivityDeleteGlyph, quiet};
    case sync::SyncActivityType::error: return {kActivityErrorGlyph, StatusColor::danger(scheme, scheme.surface, 3.0)};
    case sync::SyncActivityType::info: return {kActivityInfoGlyph, quiet};
    case sync::SyncActivityType::syncComplete: return {kActivityCompleteGlyph, quiet};
    }
    // The switch has no default, so a compiler that checks enum switches can point out a newly
    // added type. A value outside the listed cases ends here and looks like an info entry.
    return {kActivityInfoGlyph, quiet};
}

// Divides down with whole numbers, so an age is rounded down: 119 seconds reads as 1 minute and 90
// minutes as 1 hour. From 24 hours on, the date and time replace the age. An invalid time gives a
// span of 0 and therefore reads as just now.
QString formatActivityTime(const QDateTime &time, const QDateTime &now) {
    const qint64 ms = time.msecsTo(now);
    const qint64 minutes = ms / 60'000;
    const qint64 hours = minutes / 60;
    // Anything under 60,000 ms counts as just now, and so does a time ahead of now, whose span is
    // negative.
    if (ms < 0 || minutes < 1)
        return S::current().conflicts_activity_just_now();
    if (minutes <= 59)
        return S::current().conflicts_activity_minutes_ago(int(minutes));
    if (hours <= 23)
        return S::current().conflicts_activity_hours_ago(int(hours));
    return smartDateTimeText(time, now);
}

// Every line is measured against the same now, so the ages within one copied text agree with each
// other. Each line ends with a newline, the last one included, and an empty log gives an empty
// string.
QString activityLogText(const QList<sync::SyncActivityEntry> &entries, const QDateTime &now) {
    QString out;
    // Entries are stored oldest first, so walking backwards puts the newest on top. The index has
    // to be signed: it ends at -1, and an empty list starts there.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const sync::SyncActivityEntry &e = entries.at(i);
        out += formatActivityTime(e.ts, now) + QStringLiteral("  [") + sync::activityTypeName(e.type) + QStringLiteral("]  ") +
               e.msg + QLatin1Char('\n');
    }
    return out;
}

} // namespace sync_activity

namespace {

// Paints on a 32 by 32 pixel map with a device pixel ratio of 2, so all coordinates below are in
// 16 logical units and the glyph stays sharp on dense screens. The ratio must be set before the
// painter is opened.
QIcon activityGlyphIcon(char32_t glyph, const QColor &colour, bool mirrored, bool rightToLeft) {
    const int size = 16;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (mirrored && rightToLeft) {
        // Shifting by the full width and then flipping maps x to 16 - x, so a point at 4 lands at
        // 12. Without the shift the flipped glyph would fall outside the pixmap.
        p.translate(size, 0);
        p.scale(-1, 1);
    }
    p.setFont(MaterialIcons::font(14));
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, MaterialIcons::text(glyph));
    // Painting is finished before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

// Plain text is set before the text itself, so a log message containing markup is shown literally
// and not rendered by QLabel. The stylesheet carries colours only; a font size in it would
// override the icon font that callers set afterwards.
QLabel *activityLabel(const QString &text, const QColor &colour, int px, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}


constexpr char32_t kActivityHistoryGlyph = 0xE889;
constexpr char32_t kActivityUpGlyph = 0xE5CE;
constexpr char32_t kActivityDownGlyph = 0xE5CF;
constexpr char32_t kActivityCopyGlyph = 0xE14D;
constexpr char32_t kActivityCopiedGlyph = 0xE876;

} // namespace

// Builds a snapshot: a header that is present in every case, then the body only when the log is
// expanded. The expanded and copied flags live on the state, not in these widgets, so they outlast
// a rebuild. Handlers change a flag and call notify(); nothing here updates the widgets in place.
QWidget *buildActivityLogSection(MaintenanceCenterPanelState &state, const ColorScheme &scheme, QWidget *parent) {
    const auto &t = S::current();
    const QList<sync::SyncActivityEntry> &entries = state.inputs().activityEntries;
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("syncActivityLog"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);

    // The callback holds the state by reference, so the state must outlive this header.
    auto *header = new TapFrame(
        [&state] {
            state.activityLogExpanded = !state.activityLogExpanded;
            state.notify();
        },
        block);
    header->setObjectName(QStringLiteral("syncActivityHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    auto *leading = activityLabel(MaterialIcons::text(kActivityHistoryGlyph), scheme.onSurfaceVariant, 20, header);
    leading->setFont(MaterialIcons::font(20));
    row->addWidget(leading);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = activityLabel(t.conflicts_activity_title(), scheme.onSurface, 14, header);
    title->setObjectName(QStringLiteral("syncActivityTitle"));
    texts->addWidget(title);
    // The newest entry is the last one, and last() needs a list that isn't empty.
    if (!entries.isEmpty()) {
        const sync::SyncActivityEntry &newest = entries.last();
        const sync_activity::ActivityVisual visual = sync_activity::activityTypeVisual(newest.type, scheme);
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *icon = activityLabel(MaterialIcons::text(visual.glyph), visual.colour, 12, header);
        icon->setFont(MaterialIcons::font(12));
        line->addWidget(icon);
        // This line uses the sync section's wording, which goes on counting in days, while the
        // rows below turn to a date: three days old reads as 3 days here. Taking now in UTC
        // doesn't shift the result, as the difference is between moments.
        const QString summary =
            sync_section::formatSyncTime(newest.ts, QDateTime::currentDateTimeUtc()) + QStringLiteral(" · ") + newest.msg;
        auto *subtitle = activityLabel(summary, scheme.onSurfaceVariant, 12, header);
        subtitle->setObjectName(QStringLiteral("syncActivitySubtitle"));
        // The text is cut with the label's own metrics, so the label must already have its 12 px
        // font. The limit is a fixed 420 px and doesn't follow the panel's width; the tooltip
        // keeps the whole summary.
        subtitle->setText(subtitle->fontMetrics().elidedText(summary, Qt::ElideRight, 420));
        subtitle->setToolTip(summary);
        line->addWidget(subtitle, 1);
        texts->addLayout(line);
    }
    row->addLayout(texts, 1);
    if (!entries.isEmpty()) {
        auto *badge = activityLabel(QString::number(entries.size()), scheme.onSurfaceVariant, 11, header);
        badge->setObjectName(QStringLiteral("syncActivityBadge"));
        // This replaces the stylesheet activityLabel set, so the text colour has to be given
        // again.
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 1px 7px;")
                                 .arg(cssColor(scheme.onSurfaceVariant), cssColor(colorWithOpacity(scheme.onSurface, 0.08))));
        row->addWidget(badge);
    }
    auto *arrow = activityLabel(MaterialIcons::text(state.activityLogExpanded ? kActivityUpGlyph : kActivityDownGlyph),
                                scheme.onSurfaceVariant, 20, header);
    arrow->setFont(MaterialIcons::font(20));
    row->addWidget(arrow);
    column->addWidget(header);

    if (!state.activityLogExpanded)
        return block;
    if (entries.isEmpty()) {
        auto *empty = activityLabel(t.conflicts_activity_empty(), scheme.onSurfaceVariant, 12, block);
        empty->setObjectName(QStringLiteral("syncActivityEmpty"));
        column->addWidget(empty);
        return block;
    }
    // The icon is chosen from the copied flag at build time, so the switch to the copied glyph and
    // back relies on the notify() calls in the handler.
    auto *copy = new QPushButton(activityGlyphIcon(state.activityLogCopied ? kActivityCopiedGlyph : kActivityCopyGlyph,
                                                   scheme.primary, false, rtl),
                                 t.conflicts_activity_copy_all(), block);
    copy->setObjectName(QStringLiteral("syncActivityCopy"));
    copy->setProperty("copied", state.activityLogCopied);
    copy->setFlat(true);
    // The reset below runs two seconds later, when the panel state may be gone, so the handlers
    // hold a guarded pointer instead of a reference.
    const QPointer<MaintenanceCenterPanelState> panel(&state);
    QObject::connect(copy, &QPushButton::clicked, block, [panel] {
        if (!panel)
            return;
        // The entries are read again at the click, so the text comes from the state's current
        // inputs and not from the list captured at build time.
        QGuiApplication::clipboard()->setText(sync_activity::activityLogText(panel->inputs().activityEntries));
        panel->activityLogCopied = true;
        panel->notify();
        // With the state as its context, the timer is dropped when the state is destroyed. The
        // disposed() check covers a state that still exists but has been shut down.
        QTimer::singleShot(2000, panel.data(), [panel] {
            if (!panel || panel->disposed())
                return;
            panel->activityLogCopied = false;
            panel->notify();
        });
    });
    column->addWidget(copy, 0, Qt::AlignRight);

    // The list view makes only the rows on screen.
    auto *list = new QListWidget(block);
    list->setObjectName(QStringLiteral("syncActivityList"));
    // The height is fixed, so a long log scrolls inside the list instead of stretching the
    // section.
    list->setFixedHeight(400);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideRight);
    list->setFrameShape(QFrame::NoFrame);
    list->setIconSize(QSize(16, 16));
    // Taken once, so all rows are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const sync::SyncActivityEntry &e = entries.at(i);
        const sync_activity::ActivityVisual visual = sync_activity::activityTypeVisual(e.type, scheme);
        // Passing the list as parent appends the item and gives the list ownership, so the order
        // of creation is the order of the rows. An item and its icon are made for every entry
        // here.
        auto *item = new QListWidgetItem(activityGlyphIcon(visual.glyph, visual.colour, visual.mirrored, rtl),
                                         sync_activity::formatActivityTime(e.ts, now) + QStringLiteral("  ") + e.msg, list);
        item->setData(Qt::UserRole, int(e.type));
        item->setToolTip(e.msg);
    }
    column->addWidget(list);
    return block;
}

} // namespace zd
