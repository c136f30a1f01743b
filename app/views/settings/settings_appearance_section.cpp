#include "views/settings/settings_appearance_section.h"

#include "l10n/localization_scope.h"
#include "views/settings/settings_views.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace zd {

SettingsPage *SettingsAppearanceSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsAppearanceSection(state, parent);
}

SettingsAppearanceSection::SettingsAppearanceSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(S::current().settings_section_appearance(), !state.hideSectionTitleOnMobile(),
                                         this);
    col->addWidget(card);
    auto *box = new QWidget(card);
    auto *bc = new QVBoxLayout(box);
    bc->setContentsMargins(0, 0, 0, 0);
    bc->setSpacing(2);
    m_menuBar = new QCheckBox(S::current().menu_bar_always_show(), box);
    m_menuBar->setObjectName(QStringLiteral("alwaysShowMenuBar"));
    bc->addWidget(m_menuBar);
    bc->addWidget(settingsHint(S::current().menu_bar_always_show_desc(), box));
    connect(m_menuBar, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_state.s.alwaysShowMenuBar)
            m_state.apply(m_state.s.copyWith({.alwaysShowMenuBar = on}));
    });
    card->addChild(box);
    refresh();
}

void SettingsAppearanceSection::refresh() {
    const QSignalBlocker block(m_menuBar);
    m_menuBar->setChecked(m_state.s.alwaysShowMenuBar);
}

} // namespace zd
