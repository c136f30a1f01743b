/*
 * Supplies the generic notice bar with localized texts and one or two actions, then finds its own
 * buttons again by their position.
 */
#include "views/pane/displaced_notice_bar.h"

#include "l10n/localization_scope.h"

#include <QPushButton>

namespace zd {
namespace {

constexpr char32_t kSyncProblemGlyph = 58921;

// The order matters: the constructor takes the first button as view-mine and the last as dismiss.
// Dismiss is added even when its callback is empty.
QList<NoticeBar::Action> displacedActions(std::function<void()> onViewMine, std::function<void()> onDismiss) {
    const AppLocalizations &t = S::current();
    QList<NoticeBar::Action> actions;
    if (onViewMine)
        actions.push_back({t.ui_chrome_displaced_view_mine(), QStringLiteral("displacedNoticeViewMine"), std::move(onViewMine)});
    actions.push_back({t.ui_chrome_displaced_got_it(), QStringLiteral("displacedNoticeDismiss"), std::move(onDismiss), true});
    return actions;
}

} // namespace

// onViewMine is copied into the actions, not moved, because the body still tests it to know
// whether that button exists.
DisplacedNoticeBar::DisplacedNoticeBar(const QColor &paperColor, std::function<void()> onViewMine,
                                       std::function<void()> onDismiss, QWidget *parent)
    : NoticeBar(paperColor, kSyncProblemGlyph, S::current().ui_chrome_displaced_title(), S::current().ui_chrome_displaced_body(),
                displacedActions(onViewMine, std::move(onDismiss)), parent) {
    setObjectName(QStringLiteral("displacedNoticeBar"));
    titleLabel()->setObjectName(QStringLiteral("displacedNoticeTitle"));
    bodyLabel()->setObjectName(QStringLiteral("displacedNoticeBody"));
    if (onViewMine)
        m_viewMine = buttons().front();
    m_dismiss = buttons().back();
}

} // namespace zd
