/*
 * Builds the notifications page and keeps it in step with the stored settings. User input goes one
 * way, from a widget's signal through m_state.apply() with a changed copy of the settings, while
 * refresh() goes the other way and sets the widgets from m_state.s. The constructor makes the
 * fixed widgets, but leaves the container for the notice tiles empty, because refresh() creates
 * and deletes those tiles as notifications go on and off. The permission notice holds its own last
 * known answer and shows or hides itself when that answer changes.
 */
#include "views/settings/settings_notifications_section.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "views/settings/settings_views.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zd {

namespace {
// The stored values of the privacy level, in the order of the choices array in the page's
// constructor. The index ties together the title, the stored value and the radio button in
// m_choices, so a change of order or length has to be made in both arrays and in the loop that
// runs to 3.
const char *const kLevels[] = {"strict", "normal", "full"};
} // namespace

// Lays out the icon, the two texts and the button, then asks for the permission once through
// refresh(). Creating a tile is therefore itself a permission check, which the page relies on when
// it makes a fresh one.
NotificationPermissionNoticeTile::NotificationPermissionNoticeTile(SettingsDialogState &state, QWidget *parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("notificationPermissionNotice"));
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(MaterialIcons::text(0xE002), this);
    icon->setFont(MaterialIcons::font(20));
    icon->setStyleSheet(
        QStringLiteral("color: %1;").arg(StatusColor::warning(scheme, scheme.surface, 3.0).name()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->addWidget(new QLabel(S::current().setdlg_notifications_off_warning(),
                              this));
    col->addWidget(settingsHint(S::current().setdlg_notifications_denied(),
                                this));
    auto *open = new QPushButton(S::current().setdlg_turn_on_in_system_settings(),
                                 this);
    open->setObjectName(QStringLiteral("notificationOpenSystemSettings"));
    open->setFlat(true);
    connect(open, &QPushButton::clicked, this, &NotificationPermissionNoticeTile::openSystemSettings);
    col->addWidget(open, 0, Qt::AlignLeft);
    row->addLayout(col, 1);
    // Back in the foreground the user may have allowed notifications meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        // Only the change to active matters; going inactive or hidden asks nothing. With the tile
        // as the connection's context, deleting the tile also ends the connection, so the
        // application object never calls into a deleted tile.
        if (s == Qt::ApplicationActive)
            refresh();
    });
    // Has to come before refresh(), which touches the visibility only when the answer differs from
    // m_permissionDenied. That starts as false, so without this line an allowed permission would
    // leave the notice unhidden.
    setVisible(false);
    refresh();
}

void NotificationPermissionNoticeTile::refresh() {
    // The answer has three states: true is allowed, false is denied, and no value means that
    // nothing is known. Only an explicit false counts as denied, so an unknown state shows no
    // warning.
    const std::optional<bool> allowed = m_state.inputs().checkNotificationPermission();
    const bool denied = allowed.has_value() && !*allowed;
    if (denied != m_permissionDenied) {
        m_permissionDenied = denied;
        setVisible(denied);
    }
}

void NotificationPermissionNoticeTile::openSystemSettings() {
    m_state.inputs().openSystemNotificationSettings();
    // Checks at once, in case the answer has already changed; a change the user makes later in the
    // system settings is picked up when the application becomes active again.
    refresh();
}

ExactAlarmNoticeTile::ExactAlarmNoticeTile(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("exactAlarmNotice"));
    setVisible(false);
}

SettingsPage *SettingsNotificationsSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsNotificationsSection(state, parent);
}

// Builds the card from top to bottom: the switch, the container for the notice tiles, the privacy
// promise and the level choices. The promise stays visible when notifications are off, since
// refresh() hides only m_tiles and m_levels.
SettingsNotificationsSection::SettingsNotificationsSection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(S::current().settings_notification_section(), !state.hideSectionTitleOnMobile(),
                                         this);
    col->addWidget(card);

    auto *switchBox = new QWidget(card);
    auto *sc = new QVBoxLayout(switchBox);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(2);
    m_enabled = new QCheckBox(S::current().settings_system_notifications(), switchBox);
    m_enabled->setObjectName(QStringLiteral("notificationsEnabled"));
    sc->addWidget(m_enabled);
    sc->addWidget(settingsHint(S::current().settings_system_notifications_desc(),
                               switchBox));
    // Copies the current settings with this one field changed, so the other settings keep their
    // values.
    connect(m_enabled, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.systemNotificationsEnabled = on})); });
    card->addChild(switchBox);

    // Stays empty here; refresh() fills it through its layout, so the layout has to be set before
    // the first refresh().
    m_tiles = new QWidget(card);
    auto *tc = new QVBoxLayout(m_tiles);
    tc->setContentsMargins(0, 0, 0, 0);
    card->addChild(m_tiles);

    auto *promise = new QWidget(card);
    auto *ph = new QHBoxLayout(promise);
    ph->setContentsMargins(0, 0, 0, 0);
    auto *lock = new QLabel(MaterialIcons::text(0xE897), promise);
    lock->setFont(MaterialIcons::font(16));
    lock->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name()));
    ph->addWidget(lock, 0, Qt::AlignTop);
    ph->addWidget(settingsHint(S::current().settings_notification_privacy_promise(),
                               promise),
                  1);
    card->addChild(promise);

    m_levels = new QWidget(card);
    m_levels->setObjectName(QStringLiteral("notificationPrivacy"));
    auto *lc = new QVBoxLayout(m_levels);
    lc->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(S::current().settings_notification_privacy_level(), m_levels);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    lc->addWidget(heading);
    const struct {
        QString title;
        QString subtitle;
    } choices[] = {
        {S::current().settings_privacy_strict(),
         S::current().settings_privacy_strict_desc()},
        {S::current().settings_privacy_normal(), S::current().settings_privacy_normal_desc()},
        {S::current().settings_privacy_full(), S::current().settings_privacy_full_desc()},
    };
    auto *group = new QButtonGroup(m_levels);
    group->setExclusive(false); // a stored value outside the three leaves all unselected
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(choices[i].title, m_levels);
        radio->setObjectName(QStringLiteral("notificationPrivacy_") + QLatin1String(kLevels[i]));
        // Radio buttons with the same parent exclude each other by default, apart from any group,
        // so this is needed as well as the non-exclusive group. A click therefore does not clear
        // the other buttons; refresh() sets them from the stored level.
        radio->setAutoExclusive(false);
        lc->addWidget(radio);
        auto *sub = settingsHint(choices[i].subtitle, m_levels);
        sub->setContentsMargins(24, 0, 0, 0);
        lc->addWidget(sub);
        group->addButton(radio, i);
        m_choices << radio;
        const QString level = QLatin1String(kLevels[i]);
        // Uses clicked, not toggled: clicked comes from the user and is not emitted by
        // setChecked(), so marking the stored level never writes it back. The level is captured by
        // value because the loop variable is gone by the time of the click.
        connect(radio, &QRadioButton::clicked, this, [this, level] {
            m_state.apply(m_state.s.copyWith({.notificationPrivacyLevel = level}));
        });
    }
    card->addChild(m_levels);
    col->addStretch(1);
    // Comes last because refresh() uses the switch, both containers and the radio buttons, whose
    // pointers are not set before this point.
    refresh();
}

void SettingsNotificationsSection::refresh() {
    const AppSettings &s = m_state.s;
    {
        // Without the blocker, setChecked() would emit toggled on a change and call apply() again
        // from within the refresh.
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(s.systemNotificationsEnabled);
    }
    // The notice tiles exist only while notifications are on; turning them on again makes
    // fresh ones, which ask for the permission again.
    if (s.systemNotificationsEnabled && !m_notice) {
        // m_notice doubles as the mark that the tiles exist, so repeated refreshes with
        // notifications on keep the same pair and do not ask for the permission again.
        m_notice = new NotificationPermissionNoticeTile(m_state, m_tiles);
        m_tiles->layout()->addWidget(m_notice);
        m_tiles->layout()->addWidget(new ExactAlarmNoticeTile(m_tiles));
        // Uses the answer the tile's constructor has just received, without a second query.
        m_notice->setVisible(m_notice->permissionDenied());
    } else if (!s.systemNotificationsEnabled && m_notice) {
        // Removes both tiles, not just the notice. findChildren() returns its own list, so
        // deleting during the loop is fine, and the layout is not a widget, so it survives for the
        // next pair.
        for (QWidget *w : m_tiles->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete w;
        // Must follow the deletion: a pointer left set would dangle, and would also stop new tiles
        // from being made when notifications come back on.
        m_notice = nullptr;
    }
    m_tiles->setVisible(s.systemNotificationsEnabled);
    m_levels->setVisible(s.systemNotificationsEnabled);
    for (int i = 0; i < m_choices.size(); ++i) {
        const QSignalBlocker block(m_choices[i]);
        // A stored "normal" gives unchecked, checked, unchecked; a value that is not in kLevels
        // unchecks all three.
        m_choices[i]->setChecked(s.notificationPrivacyLevel == QLatin1String(kLevels[i]));
    }
}

} // namespace zd
