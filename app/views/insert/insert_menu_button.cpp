/*
 * Builds the entries of the insert menu and wires them to a frosted menu button. The item id ties
 * the parts together: each entry carries it as its value, and a choice uses that value to look up
 * the action. The disabled and hidden ids come from callbacks asked whenever the entries are
 * built, so they may change during the button's life without rebuilding it.
 */
#include "views/insert/insert_menu_button.h"

#include "core/insert/insert_menu.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QPainter>
#include <QPixmap>

namespace zd {

namespace {

constexpr char32_t kIconAddBox = 0xE146;

// Ink and pixmap are settled here, so another colour needs a new icon. The fallback box spans 6 to
// 34 and the plus 12 to 28, both centred on 20 in the 40 pixel square.
QIcon insertButtonIcon(const QColor &onSurface) {
    QColor ink = onSurface;
    ink.setAlphaF(0.7f);
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ink);
    if (MaterialIcons::available()) {
        p.setFont(MaterialIcons::font(36));
        p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(kIconAddBox));
    } else {
        // Without the icon font: a plus in a box.
        p.setPen(QPen(ink, 3));
        p.drawRoundedRect(QRectF(6, 6, 28, 28), 4, 4);
        p.drawLine(20, 12, 20, 28);
        p.drawLine(12, 20, 28, 20);
    }
    return QIcon(pixmap);
}

} // namespace

const QSet<QString> &InsertMenuButton::kCellDisabledIds() {
    static const QSet<QString> ids{QStringLiteral("hr"),     QStringLiteral("table"),  QStringLiteral("fenceCode"),
                                   QStringLiteral("quote"),  QStringLiteral("fold"),   QStringLiteral("attach"),
                                   QStringLiteral("math"),   QStringLiteral("diagram"), QStringLiteral("canvas"),
                                   QStringLiteral("inkCanvas")};
    return ids;
}

QString InsertMenuButton::tooltipText() {
    return S::current().insert_insert();
}

std::vector<FrostedMenuEntry> InsertMenuButton::entries(const InsertMenuActions &actions, const QSet<QString> &disabledIds,
                                                       const QSet<QString> &hiddenIds) {
    std::vector<FrostedMenuEntry> out;
    for (const auto &item : kInsertMenuItems()) {
        if (hiddenIds.contains(item.id)) {
            // A hidden item passes its divider on only if the list has entries and does not
            // already end in a divider. Hiding a whole group therefore leaves neither a leading
            // nor a doubled separator.
            if (item.dividerAfter && !out.empty() && !out.back().isDivider)
                out.push_back(FrostedMenuEntry::separator());
            continue;
        }
        FrostedMenuEntry entry = FrostedMenuEntry::item(item.label(), item.id);
        entry.icon = item.icon;
        // An id without an action yields an empty function, which disables the entry even when the
        // caller did not list it.
        entry.enabled = !disabledIds.contains(item.id) && bool(actions.forId(item.id));
        entry.semanticsIdentifier = item.id;
        out.push_back(std::move(entry));
        if (item.dividerAfter)
            out.push_back(FrostedMenuEntry::separator());
    }
    return out;
}

InsertMenuButton::InsertMenuButton(InsertMenuActions actions, std::function<QSet<QString>()> disabledIds, QColor surface,
                                   QColor onSurface, QWidget *parent)
    : InsertMenuButton(std::move(actions), std::move(disabledIds), std::make_shared<IdsFn>(), surface, onSurface, parent) {}

// The base class is built before the members, so its callback cannot capture m_hidden. The public
// constructor therefore makes the shared holder first and passes it in, and setHiddenIds later
// writes through the same pointer.
InsertMenuButton::InsertMenuButton(InsertMenuActions actions, std::function<QSet<QString>()> disabledIds,
                                   std::shared_ptr<IdsFn> hidden, QColor surface, QColor onSurface, QWidget *parent)
    : FrostedMenuButton(
          insertButtonIcon(onSurface), tooltipText(), surface, onSurface,
          [shared = std::make_shared<InsertMenuActions>(actions), disabledIds, hidden] {
              // Either function may be unset, which counts as an empty set.
              return entries(*shared, disabledIds ? disabledIds() : QSet<QString>{},
                             *hidden ? (*hidden)() : QSet<QString>{});
          },
          [shared = std::make_shared<InsertMenuActions>(actions)](const QVariant &value) {
              if (const auto action = shared->forId(value.toString()))
                  action();
          },
          kMenuWidth, 20, {}, parent),
      m_actions(std::make_shared<InsertMenuActions>(std::move(actions))), m_hidden(std::move(hidden)) {
    // Pressing the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tooltipText());
}

} // namespace zd
