/*
 * Builds the settings section that governs what agents may do through the API: permission
 * switches, a block for the current vault, a pause switch and a foldable list of recent calls. The
 * widgets hold no settings of their own. A switch writes a patch through the shared
 * AiSettingsState, and refresh(), run at the end of construction and on each changed signal, sets
 * the rows from the stored settings. The state is held as a plain pointer and must outlive the
 * block.
 */
#include "views/settings/agent_api_privacy_block.h"

#include "l10n/app_localizations.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// The key a vault folder is kept under in the disabled set.
QString agentVaultKey(const QString &path) {
    // Only the separators are unified: "C:\Notes" and "C:/Notes" give the same key, while a
    // difference in case or a trailing slash still makes two. Stored entries may use either
    // separator, so both sides of a comparison must go through this function.
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

void agentSetColor(QLabel *label, const QColor &color) {
    // Starts from the label's own palette so that its other colours stay as they are.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QLabel *agentMonoLabel(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return l;
}

} // namespace

QString agentApiShownVaultPath(const QString &path) {
    // A longer path keeps its end, where the folder's own name stands. Three dots and 57
    // characters make 60 again: of a path of 80 characters the first 23 are dropped.
    if (path.size() <= 60)
        return path;
    return QStringLiteral("...") + path.right(57);
}

AgentApiPrivacyBlock::AgentApiPrivacyBlock(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_scheme(scheme) {
    const AppLocalizations &t = state->texts();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    // Receives the inner layout of the subgroup, to which the rows are added further down.
    QVBoxLayout *perms = nullptr;
    v->addWidget(aiSubgroup(QStringLiteral("🔒"), t.setdlg_ai_permissions(), t.setdlg_ai_permissions_desc(), scheme, this,
                            &perms));
    m_read = new AiSwitchRow(QStringLiteral("agentApiAllowRead"), t.setdlg_ai_allow_read(), QString(), this);
    m_create = new AiSwitchRow(QStringLiteral("agentApiAllowCreate"), t.setdlg_ai_allow_create(),
                               t.setdlg_ai_recommended_off_unless_trusted(), this);
    m_modify = new AiSwitchRow(QStringLiteral("agentApiAllowModify"), t.setdlg_ai_allow_modify(),
                               t.setdlg_ai_recommended_off_unless_trusted(), this);
    m_delete = new AiSwitchRow(QStringLiteral("agentApiAllowDelete"), t.setdlg_ai_allow_delete(),
                               t.setdlg_ai_disabled_by_default_for_safety(), this);
    // These subtitles are warnings and so take the error colour. The read row has none.
    for (AiSwitchRow *row : {m_create, m_modify, m_delete})
        agentSetColor(row->subtitle(), scheme.error);
    for (AiSwitchRow *row : {m_read, m_create, m_modify, m_delete})
        perms->addWidget(row);

    QVBoxLayout *privacy = nullptr;
    v->addWidget(aiSubgroup(QStringLiteral("🛡️"), t.setdlg_ai_privacy_audit(), t.setdlg_ai_privacy_audit_desc(), scheme,
                            this, &privacy));
    m_vaultOff = new AiSwitchRow(QStringLiteral("agentApiDisableVault"), t.setdlg_ai_disable_ai_access_for_vault(),
                                 t.setdlg_ai_disable_ai_access_for_vault_desc(), this);
    // The path label is a child of the switch row and sits in its layout, so it disappears
    // together with the row when no vault is open.
    m_vaultPath = agentMonoLabel(QString(), m_vaultOff);
    m_vaultPath->setObjectName(QStringLiteral("agentApiVaultPath"));
    m_vaultPath->setContentsMargins(24, 0, 0, 0);
    QFont pf = m_vaultPath->font();
    pf.setPointSizeF(pf.pointSizeF() * 0.85);
    m_vaultPath->setFont(pf);
    m_vaultOff->layout()->addWidget(m_vaultPath);
    privacy->addWidget(m_vaultOff);

    m_pausedBanner = new QWidget(this);
    m_pausedBanner->setObjectName(QStringLiteral("agentApiPausedBanner"));
    // A plain child widget does not paint its Window colour by itself; without this the banner
    // would have no background.
    m_pausedBanner->setAutoFillBackground(true);
    QPalette bp = m_pausedBanner->palette();
    bp.setColor(QPalette::Window, scheme.errorContainer);
    m_pausedBanner->setPalette(bp);
    auto *bh = new QHBoxLayout(m_pausedBanner);
    bh->setContentsMargins(8, 6, 8, 6);
    auto *bannerText = new QLabel(QStringLiteral("⚠  ") + t.setdlg_ai_ai_access_is_paused(), m_pausedBanner);
    QFont bf = bannerText->font();
    bf.setBold(true);
    bannerText->setFont(bf);
    bannerText->setWordWrap(true);
    agentSetColor(bannerText, scheme.onErrorContainer);
    bh->addWidget(bannerText, 1);
    privacy->addWidget(m_pausedBanner);

    m_paused = new AiSwitchRow(QStringLiteral("agentApiPaused"), t.setdlg_ai_pause_ai_access(),
                               t.setdlg_ai_pause_ai_access_desc(), this);
    privacy->addWidget(m_paused);

    m_activityToggle = new QToolButton(this);
    m_activityToggle->setObjectName(QStringLiteral("agentApiRecentActivity"));
    m_activityToggle->setText(t.setdlg_ai_recent_ai_activity());
    m_activityToggle->setCheckable(true);
    m_activityToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_activityToggle->setArrowType(Qt::RightArrow);
    privacy->addWidget(m_activityToggle);
    QLabel *activityDesc = aiMutedLabel(t.setdlg_ai_last_50_api_calls(), scheme, this);
    activityDesc->setContentsMargins(24, 0, 0, 0);
    privacy->addWidget(activityDesc);
    m_activity = new QWidget(this);
    m_activityRows = new QVBoxLayout(m_activity);
    m_activityRows->setContentsMargins(12, 0, 0, 0);
    m_activity->setVisible(false);
    privacy->addWidget(m_activity);

    // `field` is a pointer to a member of the patch, so one lambda serves all the plain on/off
    // settings. Each toggle sets just that field and applies it to the settings as they are at
    // that moment, not as they were when the block was built.
    auto patchSwitch = [this](AiSwitchRow *row, auto field) {
        connect(row->toggle(), &QCheckBox::toggled, this, [this, field](bool on) {
            AppSettingsPatch p;
            p.*field = on;
            m_state->apply(m_state->s().copyWith(p));
        });
    };
    patchSwitch(m_read, &AppSettingsPatch::aiAgentApiAllowRead);
    patchSwitch(m_create, &AppSettingsPatch::aiAgentApiAllowCreate);
    patchSwitch(m_modify, &AppSettingsPatch::aiAgentApiAllowModify);
    patchSwitch(m_delete, &AppSettingsPatch::aiAgentApiAllowDelete);
    patchSwitch(m_paused, &AppSettingsPatch::aiAgentApiPaused);
    connect(m_vaultOff->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        // The folder is asked for at the click, since the open vault can change during the life of
        // the block. Without one there is nothing to switch.
        const std::optional<QString> folder = m_state->hooks().vaultFolder();
        if (!folder)
            return;
        const QString key = agentVaultKey(*folder);
        // The set is built anew instead of removing one key, because the stored spelling may
        // differ. With "C:\Notes" stored and "C:/Notes" open, switching off drops the entry, and
        // switching on replaces it with the key's spelling. Other vaults keep the spelling they
        // were stored with.
        QSet<QString> disabled;
        // The same vault written with other separators counts once.
        for (const QString &k : m_state->s().aiAgentApiDisabledVaults)
            if (agentVaultKey(k) != key)
                disabled.insert(k);
        if (on)
            disabled.insert(key);
        AppSettingsPatch p;
        p.aiAgentApiDisabledVaults = disabled;
        m_state->apply(m_state->s().copyWith(p));
    });
    connect(m_activityToggle, &QToolButton::toggled, this, [this](bool open) {
        m_activityToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // Filled before it is shown, so the list does not open with the rows of an earlier time.
        if (open)
            fillActivity();
        m_activity->setVisible(open);
    });
    connect(state, &AiSettingsState::changed, this, &AgentApiPrivacyBlock::refresh);
    refresh();
}

void AgentApiPrivacyBlock::fillActivity() {
    // takeAt() hands over the layout item, but the item does not own its widget, so both are
    // deleted. Deleting the scroll area takes all its rows with it.
    while (QLayoutItem *item = m_activityRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<AgentApiActivity> log = m_state->hooks().agentApiActivity();
    if (log.isEmpty()) {
        QLabel *none = aiMutedLabel(m_state->texts().setdlg_ai_no_recent_activity(), m_scheme, m_activity);
        none->setObjectName(QStringLiteral("agentApiNoActivity"));
        m_activityRows->addWidget(none);
        // A child created after its parent is already on screen starts out hidden; this shows it
        // at once.
        none->show();
        return;
    }
    // Reversed before it is cut, so the end of the log survives. With A, B, C and a limit of two,
    // C and B are shown; cutting first would leave B and A. The list is a local copy, so the log
    // behind the hook keeps its order.
    std::reverse(log.begin(), log.end());
    if (log.size() > kActivityRows)
        log.resize(kActivityRows);
    auto *scroll = new QScrollArea(m_activity);
    scroll->setObjectName(QStringLiteral("agentApiActivityList"));
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(200);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    const QColor ok = aiSuccessColor(m_scheme);
    for (const AgentApiActivity &e : log) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("agentApiActivityRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // Hours, minutes and seconds of the local time.
        QLabel *time = agentMonoLabel(e.time.toLocalTime().toString(Qt::ISODate).mid(11, 8), row);
        time->setObjectName(QStringLiteral("agentApiActivityTime"));
        h->addWidget(time);
        auto *method = new QLabel(e.method, row);
        QFont mf = method->font();
        mf.setBold(true);
        method->setFont(mf);
        h->addWidget(method);
        QLabel *path = agentMonoLabel(e.path, row);
        path->setObjectName(QStringLiteral("agentApiActivityPath"));
        path->setToolTip(e.path);
        path->setMinimumWidth(40);
        // The path's own length is ignored, so a long one cannot widen the row and push the status
        // out of view; it gets the space that is left, at least 40, and the tooltip has it in
        // full.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(path, 1);
        auto *status = new QLabel(QString::number(e.status), row);
        status->setObjectName(QStringLiteral("agentApiActivityStatus"));
        status->setFont(mf);
        // Success means 200 to 299; a redirect such as 304 is coloured as an error just like 404.
        agentSetColor(status, e.status >= 200 && e.status <= 299 ? ok : m_scheme.error);
        h->addWidget(status);
        rows->addWidget(row);
    }
    // The list is stretched to the height of the scroll area, so this takes up the rest and keeps
    // a few rows together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    m_activityRows->addWidget(scroll);
    scroll->show();
}

// Safe to repeat at any time as to its result: everything shown is worked out again from the
// settings and the hooks. Here show() with a value sets a row's switch.
void AgentApiPrivacyBlock::refresh() {
    const AppSettings &s = m_state->s();
    m_read->show(s.aiAgentApiAllowRead);
    m_create->show(s.aiAgentApiAllowCreate);
    // The warnings for create and modify appear only while the permission is on; the subtitle of
    // delete is left as it is.
    m_create->subtitle()->setVisible(s.aiAgentApiAllowCreate);
    m_modify->show(s.aiAgentApiAllowModify);
    m_modify->subtitle()->setVisible(s.aiAgentApiAllowModify);
    m_delete->show(s.aiAgentApiAllowDelete);

    const std::optional<QString> folder = m_state->hooks().vaultFolder();
    m_vaultOff->setVisible(folder.has_value());
    if (folder) {
        const QString key = agentVaultKey(*folder);
        bool off = false;
        // An entry counts under either separator, by the same comparison as in the toggle handler,
        // so the switch shows what that handler would remove.
        for (const QString &k : s.aiAgentApiDisabledVaults)
            off = off || agentVaultKey(k) == key;
        m_vaultOff->show(off);
        m_vaultPath->setText(agentApiShownVaultPath(*folder));
        // The label may be shortened, so the full path is given here.
        m_vaultPath->setToolTip(*folder);
    }
    m_pausedBanner->setVisible(s.aiAgentApiPaused);
    m_paused->show(s.aiAgentApiPaused);
    // The list is a snapshot: taken again whenever the section shows a change.
    if (m_activityToggle->isChecked())
        fillActivity();
}

} // namespace zd
