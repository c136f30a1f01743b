/*
 * Builds the small labelled controls that settings pages put together, each with an optional
 * explanation made by settingsHint(). The check box, drop-down or radio button gets the given
 * object name and is handed back to the caller, who fills it and connects its signals.
 */
#include "views/settings/settings_controls.h"

#include "views/settings/settings_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zd {

SettingsSwitchTile::SettingsSwitchTile(const QString &name, const QString &title, const QString &subtitle,
                                       QWidget *parent)
    : QWidget(parent) {
    setObjectName(name + QStringLiteral("Tile"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_box = new QCheckBox(title, this);
    m_box->setObjectName(name);
    col->addWidget(m_box);
    if (!subtitle.isEmpty())
        col->addWidget(settingsHint(subtitle, this));
}

// Signals of the box come back when the blocker leaves scope. A page can therefore call this while
// it refreshes without its own toggled handler taking the call for a user's change.
void SettingsSwitchTile::setOn(bool on) {
    const QSignalBlocker block(m_box);
    m_box->setChecked(on);
}

// `combo` must not be null: it is written here, and the new drop-down belongs to the returned
// widget.
QWidget *settingsLabelledCombo(const QString &name, const QString &label, QComboBox **combo, QWidget *parent,
                               const QString &explanation) {
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *l = new QLabel(label, box);
    l->setObjectName(QStringLiteral("fieldLabel"));
    col->addWidget(l);
    *combo = new QComboBox(box);
    (*combo)->setObjectName(name);
    (*combo)->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    l->setBuddy(*combo);
    col->addWidget(*combo, 0, Qt::AlignLeft);
    if (!explanation.isEmpty())
        col->addWidget(settingsHint(explanation, box));
    return box;
}

QWidget *settingsRadioChoice(const QString &name, const QString &title, const QString &subtitle,
                             QRadioButton **radio, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    *radio = new QRadioButton(title, box);
    (*radio)->setObjectName(name);
    col->addWidget(*radio);
    if (!subtitle.isEmpty()) {
        QLabel *hint = settingsHint(subtitle, box);
        // The left margin sets the explanation in from the radio button's edge, towards its title.
        hint->setContentsMargins(24, 0, 0, 0);
        col->addWidget(hint);
    }
    return box;
}

QLabel *settingsHeading(const QString &text, QWidget *parent, int weight) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    return l;
}

} // namespace zd
