/*
 * Builds the settings group for the local agent API server and keeps it in step with the shared
 * AiSettingsState. Input flows one way: the signal handlers call the state, and longer jobs such
 * as restarting the server are started as detached tasks. Display flows the other way: the state's
 * changed signal runs refresh(), which copies settings, busy flags and messages into the widgets.
 * The connection controls sit in one body widget, which refresh() shows together with the privacy
 * block while the server is enabled.
 */
#include "views/settings/agent_api_section.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "utils/detached_task.h"
#include "views/settings/agent_api_privacy_block.h"
#include "views/settings/ai_settings_state.h"
#include "views/settings/ai_settings_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

QLabel *heading(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

} // namespace

// Creates all widgets first, then the connections, and calls refresh() last, because refresh()
// dereferences nearly every member pointer set here. The token, the status line and the skill
// feedback are created blank and get their content from refresh().
AgentApiSection::AgentApiSection(AiSettingsState *state, const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_scheme(scheme) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(aiGroupHeader(S::current().setdlg_agent_api_header(), scheme, this));
    // aiFramedBox() hands back the layout inside the frame through this pointer, so box can be
    // used only after that call.
    QVBoxLayout *box = nullptr;
    v->addWidget(aiFramedBox(scheme, this, &box));
    box->addWidget(new QLabel(QStringLiteral("🔌  ") + state->texts().setdlg_ai_connection(), this));
    auto *desc = aiMutedLabel(state->texts().setdlg_ai_how_external_ai_clients_connect(),
                              scheme, this);
    desc->setContentsMargins(26, 0, 0, 0);
    box->addWidget(desc);
    m_switch = new AiSwitchRow(QStringLiteral("agentApiEnabled"),
                               state->texts().setdlg_ai_agent_api_server(),
                               state->texts().setdlg_ai_enable_a_local_http_api(),
                               this);
    box->addWidget(m_switch);

    // Everything that makes sense only with a running server goes into this one widget, so
    // refresh() hides it with a single call while the switch above stays reachable.
    m_body = new QWidget(this);
    auto *b = new QVBoxLayout(m_body);
    b->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(state->texts().setdlg_ai_port(), m_body), 0, 0);
    grid->addWidget(new QLabel(state->texts().setdlg_ai_token(), m_body), 0, 1);
    // The port is written here once and refresh() leaves it alone, so a change reported while the
    // user is typing cannot replace the half-typed number or move the cursor. The input hint below
    // guides on-screen keyboards; it does not validate what is typed.
    m_port = new QLineEdit(QString::number(state->s().aiAgentApiPort), m_body);
    m_port->setObjectName(QStringLiteral("agentApiPort"));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    grid->addWidget(m_port, 1, 0);
    auto *tokenRow = new QHBoxLayout;
    m_token = new QLineEdit(m_body);
    m_token->setObjectName(QStringLiteral("agentApiToken"));
    // Read-only, since the token changes through the regenerate button and not by typing.
    m_token->setReadOnly(true);
    tokenRow->addWidget(m_token, 1);
    m_tokenEye = new QToolButton(m_body);
    m_tokenEye->setObjectName(QStringLiteral("agentTokenEye"));
    m_tokenEye->setText(QStringLiteral("👁"));
    tokenRow->addWidget(m_tokenEye);
    m_tokenCopy = new QToolButton(m_body);
    m_tokenCopy->setObjectName(QStringLiteral("agentTokenCopy"));
    m_tokenCopy->setText(QStringLiteral("⧉"));
    m_tokenCopy->setToolTip(state->texts().setdlg_ai_copy_token());
    tokenRow->addWidget(m_tokenCopy);
    m_regenerate = new QToolButton(m_body);
    m_regenerate->setObjectName(QStringLiteral("agentTokenRegenerate"));
    m_regenerate->setText(QStringLiteral("⟳"));
    m_regenerate->setToolTip(state->texts().setdlg_ai_regenerate());
    tokenRow->addWidget(m_regenerate);
    m_regenerateRing = new AiBusyRing(m_body);
    tokenRow->addWidget(m_regenerateRing);
    grid->addLayout(tokenRow, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    b->addLayout(grid);

    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(m_body);
    m_status->setObjectName(QStringLiteral("agentApiStatus"));
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    m_restart = new QPushButton(state->texts().setdlg_ai_restart_server(), m_body);
    m_restart->setObjectName(QStringLiteral("agentApiRestart"));
    statusRow->addWidget(m_restart);
    b->addLayout(statusRow);

    m_remote = new AiSwitchRow(
        QStringLiteral("agentApiAllowRemote"), state->texts().setdlg_ai_allow_lan_access(),
        state->texts().setdlg_ai_allow_lan_access_desc(),
        m_body);
    b->addWidget(m_remote);

    b->addWidget(heading(state->texts().setdlg_ai_ai_agent_skills(), m_body));
    b->addWidget(aiMutedLabel(
        state->texts().setdlg_ai_copy_a_skill_prompt_to(),
        scheme, m_body));
    auto *skills = new QHBoxLayout;
    auto *vaultGen = new QPushButton(state->texts().setdlg_ai_vault_generator(), m_body);
    vaultGen->setObjectName(QStringLiteral("skillVaultGenerator"));
    auto *direct = new QPushButton(state->texts().setdlg_ai_direct_import(), m_body);
    direct->setObjectName(QStringLiteral("skillDirectImport"));
    skills->addWidget(vaultGen);
    skills->addWidget(direct);
    skills->addStretch(1);
    b->addLayout(skills);
    m_skillFeedback = new QLabel(m_body);
    m_skillFeedback->setObjectName(QStringLiteral("skillFeedback"));
    m_skillFeedback->setWordWrap(true);
    b->addWidget(m_skillFeedback);

    b->addWidget(heading(state->texts().setdlg_ai_connect_to_ai_clients(), m_body));
    b->addWidget(aiMutedLabel(
        state->texts().setdlg_ai_auto_configure_claude_code_or(),
        scheme, m_body));
    m_connect = new QPushButton(state->texts().setdlg_ai_connect_to_ai_clients() +
                                    QStringLiteral("  ▾"),
                                m_body);
    m_connect->setObjectName(QStringLiteral("connectAiClients"));
    auto *connectRow = new QHBoxLayout;
    connectRow->addWidget(m_connect);
    connectRow->addStretch(1);
    b->addLayout(connectRow);
    box->addWidget(m_body);
    // The privacy block is a child of the section and sits below the frame, not inside m_body.
    // Hiding m_body therefore does not hide it, and refresh() has to switch both.
    m_privacy = new AgentApiPrivacyBlock(state, scheme, this);
    v->addWidget(m_privacy);

    connect(m_switch->toggle(), &QCheckBox::toggled, this, [this](bool on) {
        runDetachedTask(m_state->setAgentApiEnabled(on, this), QStringLiteral("[SettingsDialog] agent API switch"));
    });
    // textEdited is emitted for typing but not for setText(), so the raw text reaches the state
    // only when the user changes it.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setAgentPortText(text); });
    connect(m_tokenEye, &QToolButton::clicked, this, [this] {
        // The mask flag lives in the state and not in the button. The handler does not write to
        // the token field; refresh() redraws it from the flag.
        m_state->tokenObscured = !m_state->tokenObscured;
        m_state->touch();
    });
    // Copying asks the state for the token instead of reading the field, because the field may
    // hold bullets or the placeholder text.
    connect(m_tokenCopy, &QToolButton::clicked, this, [this] { m_state->copyAgentToken(); });
    connect(m_regenerate, &QToolButton::clicked, this, [this] {
        runDetachedTask(m_state->regenerateAgentToken(), QStringLiteral("[SettingsDialog] token regeneration"));
    });
    connect(m_restart, &QPushButton::clicked, this,
            [this] { runDetachedTask(m_state->restartAgentApi(), QStringLiteral("[SettingsDialog] restart")); });
    connect(m_remote->toggle(), &QCheckBox::toggled, this, [this](bool on) { m_state->setAgentAllowRemote(on); });
    connect(vaultGen, &QPushButton::clicked, this, [this] {
        // The language is looked up at the moment of the click, and the prompt file and the
        // confirmation text both follow the state.
        const QString asset = m_state->isZh() ? QStringLiteral("assets/skills/generate-quen-vault-zh.txt")
                                              : QStringLiteral("assets/skills/generate-quen-vault-en.txt");
        runDetachedTask(m_state->copySkillToClipboard(
                            asset, m_state->texts().setdlg_ai_vault_generator_skill_copied_paste()),
                        QStringLiteral("[SettingsDialog] skill copy"));
    });
    connect(direct, &QPushButton::clicked, this, [this] {
        const QString asset = m_state->isZh() ? QStringLiteral("assets/skills/import-file-direct-zh.txt")
                                              : QStringLiteral("assets/skills/import-file-direct-en.txt");
        runDetachedTask(m_state->copySkillToClipboard(
                            asset, m_state->texts().setdlg_ai_direct_import_skill_copied_paste()),
                        QStringLiteral("[SettingsDialog] skill copy"));
    });
    connect(m_connect, &QPushButton::clicked, this, &AgentApiSection::toggleClientMenu);
    connect(state, &AiSettingsState::changed, this, &AgentApiSection::refresh);
    refresh();
}

// Opens the client menu below its button, or closes it if it is still there. The menu is created
// anew for each opening; m_clientMenu is the sole record of whether one is open.
void AgentApiSection::toggleClientMenu() {
    if (m_clientMenu) {
        m_clientMenu->close();
        return;
    }
    m_clientMenu = new QMenu(this);
    m_clientMenu->setObjectName(QStringLiteral("connectAiClientsMenu"));
    // The menu deletes itself once closed. m_clientMenu is a QPointer, so it turns null on
    // deletion and cannot dangle.
    m_clientMenu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *claude = m_clientMenu->addAction(S::current().setdlg_client_claude_code());
    QAction *cursor = m_clientMenu->addAction(S::current().setdlg_client_cursor());
    // The handler captures this and not the menu, so it does not depend on the menu still existing
    // when the action fires.
    connect(claude, &QAction::triggered, this, [this] {
        runDetachedTask(m_state->connectToAiClient(QStringLiteral("Claude Code"), m_state->claudeCodeConfigPath(), this),
                        QStringLiteral("[SettingsDialog] connect Claude Code"));
    });
    connect(cursor, &QAction::triggered, this, [this] {
        runDetachedTask(m_state->connectToAiClient(QStringLiteral("Cursor"), m_state->cursorConfigPath(), this),
                        QStringLiteral("[SettingsDialog] connect Cursor"));
    });
    // The hide handler compares against its own menu. Should an older menu hide after a newer one
    // was opened, the test fails and the newer pointer is kept.
    QMenu *menu = m_clientMenu;
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        if (m_clientMenu == menu)
            m_clientMenu = nullptr;
    });
    // popup() returns at once, unlike exec(), so the handlers above must be connected before it.
    // The point (0, height) is the lower left corner of the button, turned into screen
    // coordinates.
    m_clientMenu->popup(m_connect->mapToGlobal(QPoint(0, m_connect->height())));
}

// Brings the widgets in line with the state. It runs on every change the state reports, so fields
// whose contents a user may have selected are rewritten only when their source differs.
void AgentApiSection::refresh() {
    const AppSettings &s = m_state->s();
    m_switch->show(s.aiAgentApiEnabled);
    m_body->setVisible(s.aiAgentApiEnabled);
    m_privacy->setVisible(s.aiAgentApiEnabled);
    m_remote->show(s.aiAgentApiAllowRemote);

    // The identity joins the token with the mask state. For a token "abc" it is "abc|masked" while
    // hidden and "abc" once revealed, so either a new token or a click on the eye causes a
    // rewrite, while other changes leave the selection in the field untouched.
    const QString identity = s.aiAgentApiToken + (m_state->tokenObscured ? QStringLiteral("|masked") : QString());
    if (identity != m_tokenIdentity) {
        m_tokenIdentity = identity;
        QPalette pal = m_token->palette();
        // With no token yet, the field shows an explanatory text in the muted colour, whether or
        // not masking is on.
        if (s.aiAgentApiToken.isEmpty()) {
            m_token->setText(m_state->texts().setdlg_ai_auto_generated());
            pal.setColor(QPalette::Text, m_scheme.onSurfaceVariant);
        } else {
            // The mask is 16 bullets whatever the token's length, so it does not give that length
            // away.
            m_token->setText(m_state->tokenObscured ? QString(16, QChar(0x2022)) : s.aiAgentApiToken);
            pal.setColor(QPalette::Text, m_scheme.onSurface);
        }
        m_token->setPalette(pal);
    }
    m_tokenEye->setToolTip(m_state->tokenObscured ? m_state->texts().setdlg_ai_show_token()
                                                  : m_state->texts().setdlg_ai_hide_token());
    // One busy flag covers both operations: while it is set, neither regenerating nor restarting
    // can be started from here, and the ring turns beside the token.
    m_regenerate->setEnabled(!m_state->agentApiBusy);
    m_regenerateRing->setVisible(m_state->agentApiBusy);
    m_restart->setEnabled(!m_state->agentApiBusy);

    QPalette sp = m_status->palette();
    // An error takes precedence over the restart reminder, since the line has room for one
    // message. With neither, the text is cleared, but the label stays in place and goes on taking
    // the stretch to the left of the restart button.
    if (m_state->agentApiError) {
        m_status->setText(QStringLiteral("⚠ ") + *m_state->agentApiError);
        sp.setColor(QPalette::WindowText, m_scheme.error);
    } else if (m_state->agentConfigDirty) {
        m_status->setText(QStringLiteral("⚠ ") + m_state->texts().setdlg_ai_config_changed_restart_server_to());
        sp.setColor(QPalette::WindowText, QColor::fromRgba(0xFFFFA000));
    } else {
        m_status->clear();
    }
    m_status->setPalette(sp);

    // The feedback is optional: when unset, the label is hidden. When set, isError picks both the
    // sign and the colour, so the two cannot disagree.
    if (m_state->skillFeedback) {
        m_skillFeedback->setVisible(true);
        m_skillFeedback->setText((m_state->skillFeedback->isError ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) +
                                 m_state->skillFeedback->message);
        QPalette fp = m_skillFeedback->palette();
        fp.setColor(QPalette::WindowText, m_state->skillFeedback->isError ? m_scheme.error : aiSuccessColor(m_scheme));
        m_skillFeedback->setPalette(fp);
    } else {
        m_skillFeedback->setVisible(false);
    }
}

} // namespace zd
