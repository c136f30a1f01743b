/*
 * Builds the style tab's decoration controls: a switch for the layer, three density chips and one
 * chip for each sticker pack. The model's values decide how the controls look at build time, and a
 * press goes back into them through the model's edit(), which is handed a small function that
 * changes one field. No press restyles a chip here, so a new choice shows on the chips once the
 * segment is built again. The scope matters: at the global one the switch and the density chips
 * are disabled, while the pack chips keep working.
 */
#include "views/toolbox/page_tab/page_tab.h"

#include "core/stickers/sticker_pack_registry.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "views/toolbox/page_tab/page_tab_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using namespace page_tab_parts;

// ── decoration ──

QWidget *PageTab::buildDecorationSegment() {
    const QColor ink = m_model->inkColor();
    const QColor accent = m_model->accentColor();
    // Read while the page is being built; the handlers below capture their own copies and change
    // the values through edit().
    const PageStyleValues &v = m_model->values();
    const auto &s = S::current();
    // The global settings have no place for the layer switch and the limit: there they show
    // their defaults and cannot be changed, so no change seems stored that is not.
    const bool layerEditable = m_model->scope() != StyleScope::global;
    // Created without a parent, so the caller takes ownership and has to place the page in a
    // widget tree.
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(16, 4, 16, 16);
    col->setSpacing(0);

    auto *switchRow = new QHBoxLayout;
    auto *switchLabel = new QLabel(s.page_deco_show_layer(), page);
    switchLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(ink)));
    switchRow->addWidget(switchLabel, 1);
    auto *layer = new SwitchBox(m_model->accentColor(), ink, page);
    layer->setObjectName(QStringLiteral("decorationSwitch"));
    // The state is set before toggled is connected. The other way round, showing a stored "on"
    // would count as a user's change and write it into the values of the current scope.
    layer->setChecked(v.showDecorations);
    layer->setEnabled(layerEditable);
    connect(layer, &QCheckBox::toggled, this,
            [this](bool on) { m_model->edit([on](PageStyleValues &x) { x.showDecorations = on; }); });
    switchRow->addWidget(layer);
    col->addLayout(switchRow);

    // The common look of density and pack chips. The chips are not checkable: the selected look is
    // fixed by the flag passed in, and a click does not alter it.
    auto chipStyle = [&](QToolButton *chip, bool selected) {
        chip->setProperty("selected", selected);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setStyleSheet(QStringLiteral("QToolButton{border-radius:6px;padding:4px 8px;font-size:12pt;background:%1;"
                                           "border:1px solid %2;color:%3;font-weight:%4;}")
                                .arg(css(selected ? colorWithOpacity(accent, 0.12) : colorWithOpacity(ink, 0.04)),
                                     css(selected ? colorWithOpacity(accent, 0.5) : colorWithOpacity(ink, 0.1)),
                                     css(selected ? accent : colorWithOpacity(ink, 0.7)),
                                     selected ? QStringLiteral("600") : QStringLiteral("400")));
    };

    col->addSpacing(18);
    col->addWidget(sectionTitle(s.page_deco_density_title(), ink, page));
    col->addSpacing(6);
    auto *densityBox = new QWidget(page);
    auto *densities = new FlowLayout(6, 6, densityBox);
    const std::pair<QString, QString> kDensities[] = {{QStringLiteral("unlimited"), s.page_deco_unlimited()},
                                                      {QStringLiteral("normal"), s.page_deco_normal()},
                                                      {QStringLiteral("minimal"), s.page_deco_minimal()}};
    for (const auto &[id, label] : kDensities) {
        auto *chip = new QToolButton(densityBox);
        chip->setObjectName(QStringLiteral("decoDensity_") + id);
        chip->setText(label);
        chip->setEnabled(layerEditable);
        // A stored density that matches none of the three ids leaves all the chips unselected and
        // clickable.
        const bool selected = v.decorationDensity == id;
        chipStyle(chip, selected);
        // The selected chip gets no handler, so pressing it does not store the same value again.
        // The id is captured by copy because the array it comes from ends with this method.
        if (!selected)
            connect(chip, &QToolButton::clicked, this,
                    [this, id] { m_model->edit([id](PageStyleValues &x) { x.decorationDensity = id; }); });
        densities->addWidget(chip);
    }
    col->addWidget(densityBox);
    col->addSpacing(4);
    auto *hint = new QLabel(layerEditable ? s.page_deco_density_hint() : s.page_deco_global_only_packs(), page);
    hint->setObjectName(QStringLiteral("decoDensityHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(hint);

    col->addSpacing(18);
    col->addWidget(sectionTitle(s.page_deco_favorites_title(), ink, page));
    col->addSpacing(6);
    auto *packBox = new QWidget(page);
    auto *packs = new FlowLayout(6, 6, packBox);
    // Pack titles are chosen by the name of Qt's default locale, such as "de_DE", whereas the
    // other texts come from S::current().
    const QString locale = QLocale().name();
    for (const StickerPack &pack : StickerPackRegistry::instance().allPacks()) {
        auto *chip = new QToolButton(packBox);
        chip->setObjectName(QStringLiteral("pack_") + pack.id);
        const bool selected = v.favoritePackIds.contains(pack.id);
        chip->setText(MaterialIcons::text(pack.icon.codePoint) + QStringLiteral(" ") + pack.title.text(locale));
        chipStyle(chip, selected);
        const QString id = pack.id;
        // The handler acts on the state the chip was drawn with, so a repeated click before a
        // rebuild does the same thing again without harm. With "a" and "b" stored, the chip of "b"
        // removes it and leaves "a"; the chip of "c" appends it at the end, and a second press
        // finds it there and adds no duplicate.
        connect(chip, &QToolButton::clicked, this, [this, id, selected] {
            m_model->edit([id, selected](PageStyleValues &x) {
                if (selected)
                    x.favoritePackIds.removeAll(id);
                else if (!x.favoritePackIds.contains(id))
                    x.favoritePackIds.append(id);
            });
        });
        packs->addWidget(chip);
    }
    col->addWidget(packBox);
    col->addSpacing(28);
    auto *footer = new QLabel(s.page_deco_footer(), page);
    footer->setWordWrap(true);
    footer->setStyleSheet(QStringLiteral("color:%1;font-size:10pt;").arg(css(colorWithOpacity(ink, 0.45))));
    col->addWidget(footer);
    // Takes up the spare height, so that the controls stay together at the top of a tall pane.
    col->addStretch();
    return page;
}

} // namespace zd
