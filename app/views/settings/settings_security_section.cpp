#include "views/settings/settings_security_section.h"

#include "l10n/localization_scope.h"
#include "services/files/file_service.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/settings_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr int kAutoLockChoices[] = {0, 1, 5, 10, 15, 30, 60};

// A whole number of 0 or more, else none (the stored value then stays).
std::optional<int> countOf(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

// The dialog closes first; the action runs once it has gone.
void closeDialogThen(SettingsDialogState &state, std::function<void()> action) {
    emit state.closeRequested();
    if (action)
        QTimer::singleShot(0, qApp, std::move(action));
}

QWidget *tappableTile(const QString &name, char32_t glyph, const QString &title, const QString &subtitle, char32_t end,
                      std::function<void()> onTap, QWidget *parent) {
    auto *tile = new QPushButton(parent);
    tile->setObjectName(name);
    tile->setFlat(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(48);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    auto *icon = new QLabel(MaterialIcons::text(glyph), tile);
    icon->setFont(MaterialIcons::font(20));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(title, tile));
    if (!subtitle.isEmpty())
        texts->addWidget(settingsHint(subtitle, tile, 12));
    row->addLayout(texts, 1);
    auto *mark = new QLabel(MaterialIcons::text(end), tile);
    mark->setFont(MaterialIcons::font(18));
    row->addWidget(mark);
    for (QLabel *l : tile->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(tile, &QPushButton::clicked, tile, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return tile;
}

} // namespace

SettingsPage *SettingsSecuritySection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsSecuritySection(state, parent);
}

SettingsSecuritySection::SettingsSecuritySection(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
    const SettingsDialogInputs &in = state.inputs();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(settingsText(u"Security", u"Sicherheit", u"安全"), !state.hideSectionTitleOnMobile(), this);
    col->addWidget(card);

    // The unlock mode is chosen in the vault centre; the row leads there.
    if (in.offersVaultCenter())
        card->addChild(tappableTile(QStringLiteral("securityUnlockMode"), 0xE897,
                                    settingsText(u"Vault Unlock Mode", u"Entsperrmodus des Tresors", u"库解锁方式"),
                                    settingsText(u"Configure in Vault Center > Security", u"Im Tresor-Center unter Sicherheit einstellen",
                                                 u"在库中心 > 安全中设置"),
                                    0xE5CC, [this] { closeDialogThen(m_state, [in = m_state.sharedInputs()] { in->onOpenVaultCenter(); }); }, card));

    auto *openLast = new QWidget(card);
    auto *openLastCol = new QVBoxLayout(openLast);
    openLastCol->setContentsMargins(0, 0, 0, 0);
    openLastCol->setSpacing(2);
    m_openLast = new QCheckBox(settingsText(u"Open last used vault on startup", u"Zuletzt benutzten Tresor beim Start öffnen",
                                            u"启动时打开上次使用的库"),
                               openLast);
    m_openLast->setObjectName(QStringLiteral("securityOpenLastVault"));
    openLastCol->addWidget(m_openLast);
    openLastCol->addWidget(settingsHint(settingsText(u"When off, shows vault picker on startup",
                                                     u"Wenn aus, erscheint beim Start die Tresorauswahl", u"关闭后，启动时显示库选择"),
                                        openLast));
    connect(m_openLast, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.openLastVaultOnLaunch = on})); });
    card->addChild(openLast);

    auto *autoLock = new QWidget(card);
    auto *autoLockCol = new QVBoxLayout(autoLock);
    autoLockCol->setContentsMargins(0, 0, 0, 0);
    autoLockCol->addWidget(new QLabel(settingsText(u"Auto-lock interval", u"Automatische Sperre nach", u"自动锁定间隔"), autoLock));
    m_autoLock = new QComboBox(autoLock);
    m_autoLock->setObjectName(QStringLiteral("securityAutoLock"));
    for (const int minutes : kAutoLockChoices)
        m_autoLock->addItem(minutes == 0 ? settingsText(u"Never", u"Nie", u"从不")
                                         : settingsText(u"%1 min", u"%1 Min.", u"%1 分钟").arg(minutes),
                            minutes);
    autoLockCol->addWidget(m_autoLock);
    connect(m_autoLock, &QComboBox::activated, this, [this](int index) {
        m_state.apply(m_state.s.copyWith({.autoLockMinutes = m_autoLock->itemData(index).toInt()}));
    });
    QWidget *clipboard = labelledField(settingsText(u"Clear clipboard after (seconds)", u"Zwischenablage leeren nach (Sekunden)",
                                                    u"多少秒后清空剪贴板"),
                                       &m_clearClipboard, card,
                                       settingsText(u"Enter 0 to never clear it", u"0 eingeben, um sie nie zu leeren", u"输入 0 表示从不清空"));
    m_clearClipboard->setObjectName(QStringLiteral("securityClearClipboard"));
    m_clearClipboard->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_clearClipboard, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const std::optional<int> seconds = countOf(text))
            m_state.apply(m_state.s.copyWith({.clearClipboardAfterSeconds = *seconds}));
    });
    card->addChild(new FieldPair({autoLock, clipboard}, card));

    m_forceReauth = new QCheckBox(settingsText(u"Force re-authentication when switching vaults",
                                               u"Beim Wechsel des Tresors immer neu anmelden", u"切换库时强制重新验证"),
                                  card);
    m_forceReauth->setObjectName(QStringLiteral("securityForceReauth"));
    connect(m_forceReauth, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.forceReauthOnSwitch = on})); });
    card->addChild(m_forceReauth);

    card->body()->addSpacing(12);
    auto *np = new QWidget(card);
    auto *npRow = new QHBoxLayout(np);
    npRow->setContentsMargins(0, 0, 0, 0);
    auto *npTexts = new QVBoxLayout;
    npTexts->setSpacing(0);
    npTexts->addWidget(new QLabel(settingsText(u"Remember note passwords", u"Notizpasswörter merken", u"笔记密码记住方式"), np));
    npTexts->addWidget(settingsHint(settingsText(u"When to require re-entering passwords after unlocking notes",
                                                 u"Wann Passwörter nach dem Entsperren von Notizen erneut eingegeben werden müssen",
                                                 u"解锁笔记后，何时需要重新输入密码"),
                                    np, 12));
    npRow->addLayout(npTexts, 1);
    m_npPolicy = new QComboBox(np);
    m_npPolicy->setObjectName(QStringLiteral("securityNpPolicy"));
    m_npPolicy->addItem(settingsText(u"Until app closes", u"Bis zum Beenden", u"关闭应用时"), QStringLiteral("session"));
    m_npPolicy->addItem(settingsText(u"On every switch", u"Bei jedem Wechsel", u"切换笔记时"), QStringLiteral("none"));
    npRow->addWidget(m_npPolicy, 0, Qt::AlignVCenter);
    connect(m_npPolicy, &QComboBox::activated, this, [this](int index) {
        m_state.apply(m_state.s.copyWith({.npCachePolicy = m_npPolicy->itemData(index).toString()}));
    });
    card->addChild(np);

    m_npIdleRow = labelledField(settingsText(u"Lock notes again after idle (minutes)", u"Notizen nach Leerlauf wieder sperren (Minuten)",
                                             u"空闲多少分钟后重新锁定笔记"),
                                &m_npIdle, card,
                                settingsText(u"Enter 0 to stay unlocked until you quit", u"0 eingeben, um bis zum Beenden entsperrt zu bleiben",
                                             u"输入 0 表示直到退出前保持解锁"));
    m_npIdle->setObjectName(QStringLiteral("securityNpIdle"));
    m_npIdle->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_npIdle, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (const std::optional<int> minutes = countOf(text))
            m_state.apply(m_state.s.copyWith({.npIdleTimeoutMinutes = *minutes}));
    });
    card->addChild(m_npIdleRow);

    m_lockAll = new QPushButton(MaterialIcons::text(0xE897) + QStringLiteral("  ") +
                                    settingsText(u"Re-lock All Notes", u"Alle Notizen wieder sperren", u"重新锁定所有笔记"),
                                card);
    m_lockAll->setObjectName(QStringLiteral("securityLockAllNotes"));
    m_lockAll->setFlat(true);
    connect(m_lockAll, &QPushButton::clicked, this, [this] {
        m_state.inputs().onLockAllNotes();
        refresh();
    });
    card->addChild(m_lockAll);

    if (in.offersRecoveryKeySetup()) {
        card->body()->addSpacing(12);
        const bool set = in.hasRecoveryKey;
        auto *recovery = tappableTile(
            QStringLiteral("securityRecoveryKey"), set ? 0xE86C : 0xE002,
            set ? settingsText(u"Recovery key set", u"Wiederherstellungsschlüssel eingerichtet", u"已设置恢复密钥")
                : settingsText(u"Recovery key not set (recommended)", u"Kein Wiederherstellungsschlüssel (empfohlen)",
                               u"未设置恢复密钥（建议设置）"),
            set ? QString()
                : settingsText(u"Forgetting your password means permanent data loss",
                               u"Ein vergessenes Passwort bedeutet dauerhaften Datenverlust", u"忘记密码将导致数据永久丢失"),
            0xE5CC,
            [self = QPointer<SettingsSecuritySection>(this)] {
                if (self)
                    runDetachedTask(self->m_state.inputs().onSetupRecoveryKey(), QStringLiteral("[Settings] recovery key"));
            },
            card);
        card->addChild(recovery);
    }
    if (in.offersVaultCenter()) {
        card->body()->addSpacing(12);
        card->addChild(tappableTile(QStringLiteral("securityVaultCenter"), 0xE1DB,
                                    settingsText(u"Vault Center", u"Tresor-Center", u"库中心"),
                                    in.vaultLabel.value_or(settingsText(u"No vault opened", u"Kein Tresor geöffnet", u"未打开库")),
                                    0xE89E, [this] { closeDialogThen(m_state, [in = m_state.sharedInputs()] { in->onOpenVaultCenter(); }); }, card));
    }
    col->addStretch(1);
    refresh();
}

void SettingsSecuritySection::refresh() {
    const AppSettings &s = m_state.s;
    {
        const QSignalBlocker block(m_openLast);
        m_openLast->setChecked(s.openLastVaultOnLaunch);
    }
    {
        const QSignalBlocker block(m_autoLock);
        const int at = m_autoLock->findData(s.autoLockMinutes);
        m_autoLock->setCurrentIndex(at);
    }
    if (!m_clearClipboard->hasFocus())
        m_clearClipboard->setText(QString::number(s.clearClipboardAfterSeconds));
    {
        const QSignalBlocker block(m_forceReauth);
        m_forceReauth->setChecked(s.forceReauthOnSwitch);
    }
    {
        const QSignalBlocker block(m_npPolicy);
        m_npPolicy->setCurrentIndex(m_npPolicy->findData(s.npCachePolicy == QLatin1String("none") ? QStringLiteral("none")
                                                                                                 : QStringLiteral("session")));
    }
    m_npIdleRow->setVisible(s.npCachePolicy != QLatin1String("none"));
    if (!m_npIdle->hasFocus())
        m_npIdle->setText(QString::number(s.npIdleTimeoutMinutes));
    m_lockAll->setEnabled(FileService::instance().hasAnyNpCached());
}

} // namespace zd
