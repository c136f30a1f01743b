/*
 * Builds a notice as a frosted card holding a glyph beside a title and body, with the action
 * buttons below. One ink derived from the paper colour is used throughout, and only its opacity
 * ranks the parts. A click just runs the action's callback; the bar does not hide or delete
 * itself, so closing it is up to the callback. The page layout notice adds no behaviour of its own
 * and only supplies the texts and the action list.
 */
#include "ui/common/notice_bar.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {
namespace {

// Only the ink's red, green and blue are used; its own alpha is replaced by `alpha`, from 0 to 1.
// Black at 0.62 gives `rgba(0,0,0,0.62)`.
QString noticeRgba(const QColor &ink, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(alpha);
}

QPushButton *noticeButton(const NoticeBar::Action &action, const QColor &ink, QWidget *parent) {
    auto *button = new QPushButton(action.text, parent);
    button->setObjectName(action.objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    // A dismiss action gets weight 400 at 0.55 opacity, the others weight 600 at 0.92, so the way
    // out stays the quietest choice.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 12px;"
                                         " font-size: 13px; font-weight: %1; color: %2; }")
                              .arg(action.dismiss ? 400 : 600)
                              .arg(noticeRgba(ink, action.dismiss ? 0.55 : 0.92)));
    return button;
}

} // namespace

NoticeBar::NoticeBar(const QColor &paperColor, char32_t glyph, const QString &title, const QString &body,
                     const QList<Action> &actions, QWidget *parent)
    : QWidget(parent), m_ink(getHighContrastInkColor(paperColor)) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 12, 10, 8);
    column->setSpacing(0);
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *mark = new QLabel(content);
    mark->setObjectName(QStringLiteral("noticeGlyph"));
    // Without the icon font the label stays empty instead of showing a stray character, but it
    // keeps its place in the row.
    if (MaterialIcons::available()) {
        mark->setFont(MaterialIcons::font(17));
        mark->setText(MaterialIcons::text(glyph));
    }
    mark->setStyleSheet(QStringLiteral("color: %1; padding-top: 1px;").arg(noticeRgba(m_ink, 0.7)));
    mark->setAlignment(Qt::AlignTop);
    first->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(title, content);
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 13.5px; font-weight: 600;").arg(noticeRgba(m_ink, 0.92)));
    m_body = new QLabel(body, content);
    m_body->setObjectName(QStringLiteral("noticeBody"));
    m_body->setWordWrap(true);
    m_body->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(noticeRgba(m_ink, 0.62)));
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    // The stretch gives the texts all the width the glyph leaves, which is the width their lines
    // wrap at.
    first->addLayout(texts, 1);
    column->addLayout(first);
    auto *buttonRow = new QWidget(content);
    FlowLayout::Style flow;
    flow.itemGap = 2;
    flow.lineGap = 2;
    flow.lineAlignment = Qt::AlignRight;
    flow.hintPlacedLines = true;
    flow.holdHostHeight = true;
    auto *buttons = new FlowLayout(flow, buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (const Action &action : actions) {
        QPushButton *button = noticeButton(action, m_ink, buttonRow);
        // The callback is copied into the connection because `actions` belongs to the caller and
        // may be gone by the time of a click. An empty callback makes the click do nothing.
        connect(button, &QPushButton::clicked, this, [onTap = action.onTap] {
            if (onTap)
                onTap();
        });
        buttons->addWidget(button);
        // Kept in the order of `actions`, so an index into `buttons()` matches the action's index.
        m_buttons.push_back(button);
    }
    column->addWidget(buttonRow);

    FrostedPanelOptions options;
    options.borderRadius = 12;
    auto *panel = FrostedPanel::level(FrostStyle::menu, content, m_ink, paperColor, options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
}

// The action list is built by a lambda called on the spot, because the base constructor needs it
// before this class's body runs. The texts are read from the current localization once, here.
PageLayoutAlignNoticeBar::PageLayoutAlignNoticeBar(const QColor &paperColor, std::function<void()> onUseThisWidth,
                                                   std::function<void()> onFitHandwriting, std::function<void()> onDismiss,
                                                   QWidget *parent)
    : NoticeBar(paperColor, char32_t(63280), S::current().ui_chrome_align_title(), S::current().ui_chrome_align_body(),
                [&] {
                    const AppLocalizations &t = S::current();
                    QList<Action> actions{{t.ui_chrome_align_use_width(), QStringLiteral("alignUseThisWidth"), std::move(onUseThisWidth)}};
                    // Tested before the callback is moved from. Without it the bar has two
                    // buttons, with it three, and the dismiss button is last either way.
                    if (onFitHandwriting)
                        actions.push_back({t.ui_chrome_align_fit_handwriting(), QStringLiteral("alignFitHandwriting"),
                                           std::move(onFitHandwriting)});
                    actions.push_back({t.ui_chrome_align_not_now(), QStringLiteral("alignNotNow"), std::move(onDismiss), true});
                    return actions;
                }(),
                parent) {
    setObjectName(QStringLiteral("pageLayoutAlignNotice"));
}

} // namespace zd
