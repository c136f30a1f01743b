#pragma once
// The appearance page of the settings dialog: the theme mode, the window's paper tint or the
// dark paper of dark mode, the theme colour, the interface language, the window layout,
// first-use hints and whether the menu bar is always shown. Theme mode, tint and colour
// belong to the application root and go to it through the dialog's inputs.
#include "views/settings/settings_dialog.h"

#include <QPushButton>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zd {

class SettingsSwitchTile;

// A round swatch of a theme colour (or, without one, the custom-colour swatch): 28 px,
// the selected one ringed in the primary colour with a check mark. Announced as a button
// with its label, and as checked while it is the selected one.
class ThemeSeedSwatch : public QPushButton {
public:
    ThemeSeedSwatch(std::optional<QColor> color, const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_color;
    bool m_selected = false;
};

class SettingsAppearanceSection : public SettingsPage {
public:
    SettingsAppearanceSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    QCoro::Task<void> pickCustomColor();

    QComboBox *m_themeMode;
    SettingsSwitchTile *m_followTint;
    SettingsSwitchTile *m_nightPaper;
    QList<std::pair<ThemeSeedSwatch *, QRgb>> m_swatches;
    QComboBox *m_language = nullptr;
    SettingsSwitchTile *m_rememberLayout;
    SettingsSwitchTile *m_hints;
    QPushButton *m_hintsReset;
    QCheckBox *m_menuBar;
};

// The note types page (developer mode): display names of the six note kinds of the user's
// own, in Chinese and in English.
class SettingsNoteKindSection : public SettingsPage {
public:
    SettingsNoteKindSection(SettingsDialogState &state, QWidget *parent = nullptr);
    void refresh() override;

    static SettingsPage *build(SettingsDialogState &state, QWidget *parent);

private:
    struct KindFields;
    QList<std::shared_ptr<KindFields>> m_kinds;
};

} // namespace zd
