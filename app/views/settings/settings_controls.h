#pragma once
// Controls the settings pages share: a switch with its title and explanation, a labelled
// drop-down and a radio choice with a line of explanation under it.
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace zd {

// A title, an optional smaller explanation below it, and the switch (a check box named
// `name`) that shows and changes the setting.
class SettingsSwitchTile : public QWidget {
public:
    SettingsSwitchTile(const QString &name, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    QCheckBox *box() const { return m_box; }
    // Sets the switch without announcing a change.
    void setOn(bool on);

private:
    QCheckBox *m_box;
};

// A label above a drop-down named `name`; the drop-down is returned through `combo`.
QWidget *settingsLabelledCombo(const QString &name, const QString &label, QComboBox **combo, QWidget *parent,
                               const QString &explanation = {});

// A radio button named `name` with the explanation in smaller text under it.
QWidget *settingsRadioChoice(const QString &name, const QString &title, const QString &subtitle,
                             QRadioButton **radio, QWidget *parent);

// A small heading inside a section.
QLabel *settingsHeading(const QString &text, QWidget *parent, int weight = 600);

} // namespace zd
