/*
 * Builds a row of flat icon buttons for a selected block out of a set of callbacks. A button
 * appears only when its callback is set and its condition, if it has one, holds; when none
 * qualifies there is no row. Colours come from the given ink, except for the delete button's icon,
 * whose colour is chosen against the surface. The click handlers keep copies of the callbacks, so
 * the actions passed in need not outlive the build.
 */
#include "views/editor/block_toolbar_row.h"

#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace zd {

namespace {
constexpr char32_t kBlockRowIconCopy = 57677;
constexpr char32_t kBlockRowIconCut = 57678;
constexpr char32_t kBlockRowIconDelete = 59694;
constexpr char32_t kBlockRowIconMenu = 58835;

QToolButton *blockToolbarButton(QWidget *parent, char32_t icon, const QString &tooltip, const QColor &color,
                                const QColor &ink) {
    auto *button = new QToolButton(parent);
    // The icon is a character of an icon font, so the stylesheet's text colour tints it. The
    // character means nothing when read out, hence the tooltip as accessible name below.
    button->setText(MaterialIcons::text(icon));
    button->setFont(MaterialIcons::font(18));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // Tapping it leaves the keyboard in the editor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setMinimumSize(36, 36);
    button->setContentsMargins(1, 1, 1, 1);
    QColor pressed = ink;
    pressed.setAlphaF(0.12f);
    button->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;border-radius:6px;background:transparent;}"
                                         "QToolButton:pressed{background:%2;}")
                              .arg(cssColor(color), cssColor(pressed)));
    return button;
}
} // namespace

// Matches by prefix and case: "zh_CN" and "zh_TW" both give the Chinese text, "de_AT" the German
// one, and an empty name the English one.
QString blockToolbarText(const QString &localeName, const char *english, const char *chinese, const char *german) {
    if (localeName.startsWith(QLatin1String("zh")))
        return QString::fromUtf8(chinese);
    if (localeName.startsWith(QLatin1String("de")))
        return QString::fromUtf8(german);
    return QString::fromUtf8(english);
}

QWidget *buildBlockToolbarRow(const BlockToolbarRowActions &actions, const QColor &ink, const QColor &surface) {
    // Copy and cut come as a pair: if either callback is missing, neither button is shown.
    const bool text = actions.hasText && actions.copy && actions.cut;
    const bool remove = actions.canDelete && actions.remove;
    const bool menu = static_cast<bool>(actions.blockMenu);
    if (!text && !remove && !menu)
        return nullptr;
    // Made without a parent, so the caller takes ownership.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("blockToolbarRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QColor normal = ink;
    normal.setAlphaF(0.85f);
    const QString locale = actions.localeName;
    if (text) {
        auto *copy = blockToolbarButton(row, kBlockRowIconCopy, blockToolbarText(locale, "Copy", "复制", "Kopieren"), normal, ink);
        QObject::connect(copy, &QToolButton::clicked, row, [run = actions.copy] { run(); });
        layout->addWidget(copy);
        auto *cut = blockToolbarButton(row, kBlockRowIconCut, blockToolbarText(locale, "Cut", "剪切", "Ausschneiden"), normal, ink);
        QObject::connect(cut, &QToolButton::clicked, row, [run = actions.cut] { run(); });
        layout->addWidget(cut);
    }
    if (remove) {
        // The lightness of the surface alone picks the theme: 0.3 takes the dark one, exactly 0.5
        // the light one.
        const bool dark = surface.lightnessF() < 0.5;
        const ThemeData theme = dark ? Theme::getDarkTheme(ink) : Theme::getLightTheme(ink);
        const QColor danger = StatusColor::danger(theme.colorScheme, surface, 3.0);
        auto *del = blockToolbarButton(row, kBlockRowIconDelete, blockToolbarText(locale, "Delete", "删除", "Löschen"), danger, ink);
        QObject::connect(del, &QToolButton::clicked, row, [run = actions.remove] { run(); });
        layout->addWidget(del);
    }
    if (menu) {
        // The gap sets the menu apart from buttons before it, so a menu button on its own gets
        // none.
        if (text || remove)
            layout->addSpacing(6);
        auto *open = blockToolbarButton(row, kBlockRowIconMenu, blockToolbarText(locale, "Block Menu", "块菜单", "Blockmenü"),
                                        normal, ink);
        QPointer<QToolButton> guard(open);
        QObject::connect(open, &QToolButton::clicked, row, [guard, actions] {
            // Under the button: its bottom-left corner on the screen.
            const QPointF at = guard && guard->isVisible() ? QPointF(guard->mapToGlobal(QPoint(0, guard->height())))
                                                           : QPointF();
            // Runs after the position was read, since it may take the toolbar, and this button
            // with it, off the screen. A button already gone or hidden by then gives the point (0,
            // 0).
            if (actions.beforeBlockMenu)
                actions.beforeBlockMenu();
            // Wrapped because calling an empty std::function throws; the opener can thus run its
            // argument without a check.
            actions.blockMenu(at, [after = actions.afterBlockMenu] {
                if (after)
                    after();
            });
        });
        layout->addWidget(open);
    }
    return row;
}

} // namespace zd
