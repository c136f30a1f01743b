/*
 * Builds the security page of the Vault Center: the password change, the recovery key row, the
 * encryption tile and the choice of unlock mode. install() registers a builder on the panel, and
 * each build reads the inputs and the shared panel state afresh. Actions do not edit the widgets
 * on screen: they change that state, or let an input change what it reports, and call notify() so
 * that the page is built again. The operations themselves are inputs, run as detached coroutines.
 * Those can outlast the widgets and the section, so they hold a QPointer and test it after each
 * wait.
 */
#include "views/maintenance/security_section.h"

#include "core/keychain/local_auth_service.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/tap_frame.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

using maintenance::glyph;
using maintenance::textLabel;

namespace {

constexpr char32_t kPassword = 0xE897;    // lock
constexpr char32_t kFingerprint = 0xE90D;
constexpr char32_t kTrusted = 0xE32A;     // verified user
constexpr char32_t kWarning = 0xE002;
constexpr char32_t kCheck = 0xE86C;       // check circle
constexpr char32_t kKey = 0xE0DA;         // vpn key
constexpr char32_t kShield = 0xE8E8;      // verified user outline
constexpr char32_t kInfo = 0xE88E;
constexpr char32_t kChevron = 0xE5CC;
// Applied to a whole mode row that cannot be chosen, icon and texts included.
constexpr double kDisabledOpacity = 0.45;

// Only a saved key gets the success colour; a key that was never set and one that was not saved
// share the warning colour, as they share the warning icon.
QColor stateColor(RecoveryKeyState state, const ColorScheme &scheme) {
    return state == RecoveryKeyState::saved ? StatusColor::success(scheme, scheme.surface, 3.0)
                                            : StatusColor::warning(scheme, scheme.surface, 3.0);
}

// The result ends the object name of the title, for example vault_center_recovery_unsaved, so it
// must stay a fixed, untranslated word. The last return covers a value outside the enumerators.
QString stateName(RecoveryKeyState state) {
    switch (state) {
    case RecoveryKeyState::none:
        return QStringLiteral("none");
    case RecoveryKeyState::unsaved:
        return QStringLiteral("unsaved");
    case RecoveryKeyState::saved:
        return QStringLiteral("saved");
    }
    return QStringLiteral("none");
}

QLabel *smallText(const QString &text, const QColor &color, QWidget *parent, const char *name = nullptr) {
    QLabel *label = textLabel(text, parent, name);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(color)));
    return label;
}

QWidget *chevron(const ColorScheme &scheme, QWidget *parent) { return glyph(kChevron, 20, scheme.onSurfaceVariant, parent); }

// The one mode row that reacts to taps: the whole row, with a rounded highlight.
class ModeRow : public TapFrame {
public:
    // This name is only a default: buildUnlockModeRadio replaces it with one per mode, which its
    // style sheet then selects by.
    ModeRow(std::function<void()> onTap, QWidget *parent) : TapFrame(std::move(onTap), parent) {
        setObjectName(QStringLiteral("securityModeRow"));
    }
};

} // namespace

// ---- the recovery key row

VaultRecoveryKeyRow::VaultRecoveryKeyRow(RecoveryKeyState state, std::function<QCoro::Task<void>()> onAction,
                                         const ColorScheme &scheme, QWidget *parent)
    : QWidget(parent), m_state(state), m_onAction(std::move(onAction)) {
    setObjectName(QStringLiteral("vaultRecoveryKeyRow"));
    const QColor color = stateColor(state, scheme);
    auto *icon = glyph(state == RecoveryKeyState::saved ? kCheck : kWarning, 20, color, this);
    icon->setObjectName(QStringLiteral("vaultRecoveryKeyIcon"));
    icon->setParent(this);
    m_texts = new QWidget(this);
    auto *column = new QVBoxLayout(m_texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_title = new QLabel(titleFor(state), m_texts);
    m_title->setObjectName(QStringLiteral("vault_center_recovery_") + stateName(state));
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPixelSize(16);
    m_title->setFont(f);
    column->addWidget(m_title);
    column->addWidget(smallText(descriptionFor(state), scheme.onSurfaceVariant, m_texts, "vaultRecoveryKeyDescription"));
    m_button = new QPushButton(actionFor(state), this);
    m_button->setObjectName(QStringLiteral("vault_center_recovery_action"));
    m_button->setFlat(state == RecoveryKeyState::saved);
    // A missing key and an unsaved one get a filled button, while a saved key keeps the flat one.
    // An invalid secondaryContainer falls back to surfaceContainer, and to surface when that is
    // not set either.
    if (state != RecoveryKeyState::saved)
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; padding: 6px 14px; }")
                                    .arg(cssColor(scheme.secondaryContainer.isValid() ? scheme.secondaryContainer : scheme.surfaceContainer.value_or(scheme.surface)),
                                         cssColor(scheme.onSecondaryContainer.isValid() ? scheme.onSecondaryContainer : scheme.onSurface)));
    // m_running drops further clicks until the action has ended, so a double click starts it once.
    // The row and the action are passed as parameters because a coroutine keeps its parameters in
    // its frame, while the captures of a temporary lambda die with that lambda.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_running || !m_onAction)
            return;
        m_running = true;
        QPointer<VaultRecoveryKeyRow> self(this);
        runDetachedTask(
            [](QPointer<VaultRecoveryKeyRow> row, std::function<QCoro::Task<void>()> action) -> QCoro::Task<void> {
                // The frame holds its own copy of the action, so what the action captured stays
                // alive while it runs, even if the row is deleted meanwhile.
                QCoro::Task<void> running = action();
                co_await std::move(running);
                // The action built by buildRecoveryKeyRow ends with notify(), which can replace
                // this row, so the flag is reset only if the row still exists.
                if (row)
                    row->m_running = false;
            }(self, m_onAction),
            QStringLiteral("[VaultCenter] recovery key action"));
    });
    // The icon, the texts and the button are placed by hand: the button moves with the width.
    m_beside = true;
    // The first placement takes at least the wide width, so a new row starts with the button
    // beside the texts. The first resize event then brings the real width and may move the button
    // below.
    place(parent ? std::max(parent->width(), kWideFrom) : kWideFrom);
}

QString VaultRecoveryKeyRow::titleFor(RecoveryKeyState state) {
    switch (state) {
    case RecoveryKeyState::none:
        return S::current().sec_recovery_not_set();
    case RecoveryKeyState::unsaved:
        return S::current().sec_recovery_not_saved();
    case RecoveryKeyState::saved:
        return S::current().sec_recovery_set();
    }
    return QString();
}

QString VaultRecoveryKeyRow::descriptionFor(RecoveryKeyState state) {
    switch (state) {
    case RecoveryKeyState::none:
        return S::current().sec_recovery_not_set_desc();
    case RecoveryKeyState::unsaved:
        return S::current().sec_recovery_not_saved_desc();
    case RecoveryKeyState::saved:
        return S::current().sec_recovery_set_desc();
    }
    return QString();
}

// place() calls this again on each run, because the button itself may hold a shortened text and
// cannot supply the full label.
QString VaultRecoveryKeyRow::actionFor(RecoveryKeyState state) {
    switch (state) {
    case RecoveryKeyState::none:
        return S::current().sec_recovery_set_up();
    case RecoveryKeyState::unsaved:
        return S::current().sec_recovery_save_now();
    case RecoveryKeyState::saved:
        return S::current().sec_recovery_regenerate();
    }
    return QString();
}

// Only the width matters here: place() derives the height from it.
void VaultRecoveryKeyRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place(event->size().width());
}

// Lays out the icon, the texts and the button for a given width, then sets the height they need.
// From kWideFrom on, that width included, the button stands at the right edge; below it, the
// button goes under the texts, aligned with their left edge.
void VaultRecoveryKeyRow::place(int width) {
    constexpr int kIcon = 20;
    constexpr int kIconGap = 12;
    const int textLeft = kIcon + kIconGap;
    m_beside = width >= kWideFrom;
    QWidget *icon = findChild<QLabel *>(QStringLiteral("vaultRecoveryKeyIcon"));
    if (icon)
        icon->setGeometry(0, 0, kIcon, icon->sizeHint().height());
    const QString label = actionFor(m_state);
    const int natural = m_button->sizeHint().width();
    int buttonWidth = natural;
    // The texts start at 32, the icon plus its gap. At a width of 300 they get 268; the floor of
    // 40 keeps the width positive in a very narrow row.
    int textWidth = std::max(40, width - textLeft);
    if (m_beside) {
        // The button may take at most 45% of the width. In this arrangement at a width of 600 the
        // cap is 270, so a button of natural width 200 keeps it and the texts get 600 - 32 - 12 -
        // 200 = 356.
        buttonWidth = std::min(natural, int(width * 0.45));
        textWidth = std::max(40, width - textLeft - 12 - buttonWidth);
    } else {
        buttonWidth = std::min(natural, textWidth);
    }
    m_button->setText(m_button->fontMetrics().elidedText(label, Qt::ElideRight,
                                                         std::max(0, buttonWidth - (natural - m_button->fontMetrics().horizontalAdvance(label)))));
    // The tooltip keeps the full label readable when the button shows it shortened.
    m_button->setToolTip(label);
    // The wrapped title grows taller as the column narrows, so the height is asked for this exact
    // width. A layout with no height for width answers with a negative number, and then the size
    // hint is used.
    const int textHeight = m_texts->layout()->heightForWidth(textWidth) > 0 ? m_texts->layout()->heightForWidth(textWidth)
                                                                           : m_texts->sizeHint().height();
    m_texts->setGeometry(textLeft, 0, textWidth, textHeight);
    const int buttonHeight = m_button->sizeHint().height();
    int height = 0;
    if (m_beside) {
        // Centres the button on the texts. With texts of height 30 and a button of 36 the offset
        // would be -3, so it is held at 0 and the row takes the button's 36.
        m_button->setGeometry(width - buttonWidth, std::max(0, (textHeight - buttonHeight) / 2), buttonWidth, buttonHeight);
        height = std::max(textHeight, buttonHeight);
    } else {
        m_button->setGeometry(textLeft, textHeight + 8, buttonWidth, buttonHeight);
        height = textHeight + 8 + buttonHeight;
    }
    // The row has no layout of its own, so this minimum is what makes the surrounding layout
    // reserve enough height for the children placed above.
    setMinimumHeight(height);
}

// ---- the section

SecuritySection::SecuritySection(MaintenanceCenterPanelState &state, SecuritySectionInputs inputs)
    : QObject(&state), m_state(state), m_inputs(std::move(inputs)) {}

// The section is a child of the panel's state, which deletes it, so the caller must not. The
// builder keeps only a guarded pointer and returns null once the section is gone. The colour
// scheme is looked up from the parent at each build.
SecuritySection *SecuritySection::install(MaintenanceCenterPanel &panel, SecuritySectionInputs inputs) {
    auto *section = new SecuritySection(panel.state(), std::move(inputs));
    QPointer<SecuritySection> guard(section);
    panel.setSectionBuilder(VaultSection::security, [guard](MaintenanceCenterPanelState &, QWidget *parent) -> QWidget * {
        if (!guard)
            return nullptr;
        return guard->buildSecurityContent(maintenance::schemeFor(parent), parent);
    });
    return section;
}

// Runs at each build of the page, and the flag lets only one check be pending at a time. It does
// not loop with the rebuild it causes, since an answer equal to the stored one notifies nobody.
void SecuritySection::askLocalAuth() {
    if (m_askingLocalAuth)
        return;
    m_askingLocalAuth = true;
    QPointer<SecuritySection> self(this);
    // The input is optional; without it the platform's local authentication service is asked.
    std::function<QCoro::Task<bool>()> ask = m_inputs.localAuthSupported;
    if (!ask)
        ask = [] { return LocalAuthService::isSupported(); };
    runDetachedTask(
        [](QPointer<SecuritySection> section, std::function<QCoro::Task<bool>()> asking) -> QCoro::Task<void> {
            // A check that fails with an exception counts as unsupported, which leaves the
            // biometric row disabled.
            bool supported = false;
            try {
                QCoro::Task<bool> answer = asking();
                supported = co_await std::move(answer);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[VaultCenter] local authentication check failed: ") + errorMessage(e);
            }
            if (!section)
                co_return;
            section->m_askingLocalAuth = false;
            // An empty m_localAuth differs from false too, so a first answer of false still causes
            // one rebuild. The check started by that rebuild finds false stored, and if it gets
            // false again, nothing more happens.
            const bool changed = section->m_localAuth != supported;
            section->m_localAuth = supported;
            // The answer may come while the section is being built: the rebuild waits a turn.
            if (changed)
                QTimer::singleShot(0, section.data(), [section] {
                    // Both are tested again because the section or the panel state may have ended
                    // in the turn between the answer and this call.
                    if (section && !section->m_state.disposed())
                        section->m_state.notify();
                });
        }(self, std::move(ask)),
        QStringLiteral("[VaultCenter] local authentication check"));
}

// Creates the whole page anew at each call and keeps no pointer to its widgets, so whatever must
// survive a rebuild belongs in the panel state or in the section.
QWidget *SecuritySection::buildSecurityContent(const ColorScheme &scheme, QWidget *parent) {
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("securitySection"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel *title = MaintenanceCenterPanel::buildSectionTitle(vaultSectionLabel(VaultSection::security), content);
    column->addWidget(title);
    column->addSpacing(20);

    // The tile captures a copy of the input rather than the section, so a click never reaches
    // through a section that is gone. An input that was not set makes the click do nothing.
    std::function<void()> change = m_inputs.onChangePassword;
    QWidget *changeTile = MaintenanceCenterPanel::buildActionTile(
        kKey, S::current().sec_change_password(), S::current().sec_change_password_desc(),
        [change] {
            if (change)
                change();
        },
        chevron(scheme, content), content);
    changeTile->setObjectName(QStringLiteral("securityChangePassword"));
    column->addWidget(changeTile);

    // Without a getter the row shows the state of a key that was never set up.
    const RecoveryKeyState recovery = m_inputs.getRecoveryKeyState ? m_inputs.getRecoveryKeyState() : RecoveryKeyState::none;
    auto *recoveryBox = new QWidget(content);
    auto *recoveryLayout = new QVBoxLayout(recoveryBox);
    recoveryLayout->setContentsMargins(8, 8, 8, 8);
    recoveryLayout->addWidget(buildRecoveryKeyRow(recovery, scheme, recoveryBox));
    column->addWidget(recoveryBox);

    // Three outcomes: a vault already on Argon2id gets a plain notice with no tap handler and no
    // chevron, another vault gets the upgrade tile if an upgrade input is set, and otherwise no
    // tile appears.
    if (m_inputs.usesArgon2id && m_inputs.usesArgon2id()) {
        QWidget *info = MaintenanceCenterPanel::buildActionTile(kShield, S::current().sec_encryption_up_to_date(),
                                                                S::current().sec_encryption_up_to_date_desc(), {}, nullptr, content);
        info->setObjectName(QStringLiteral("securityEncryptionUpToDate"));
        column->addWidget(info);
    } else if (m_inputs.onUpgradeEncryption) {
        std::function<void()> upgrade = m_inputs.onUpgradeEncryption;
        QWidget *tile = MaintenanceCenterPanel::buildActionTile(kShield, S::current().sec_upgrade_encryption(),
                                                                S::current().sec_upgrade_encryption_desc(), upgrade,
                                                                chevron(scheme, content), content);
        tile->setObjectName(QStringLiteral("securityUpgradeEncryption"));
        column->addWidget(tile);
    }

    column->addSpacing(24);
    auto *heading = new QLabel(S::current().sec_unlock_mode(), content);
    heading->setObjectName(QStringLiteral("securityUnlockModeHeading"));
    QFont hf = heading->font();
    hf.setPixelSize(15);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    column->addWidget(heading);
    column->addSpacing(8);

    column->addWidget(buildUnlockModeRadio(kPassword, scheme, S::current().sec_mode_password_desc(),
                                           S::current().sec_mode_password(), QStringLiteral("password"), true,
                                           std::nullopt, content));
    // Asked before m_localAuth is read: an answer that comes at once already counts in this build,
    // and a later one arrives through a rebuild.
    askLocalAuth();
    // An answer still missing counts as unavailable, so the biometric row starts faded, with the
    // extra line in its description, until support is confirmed.
    const bool biometric = m_localAuth.value_or(false);
    const QString biometricDesc = biometric ? S::current().sec_mode_biometric_desc()
                                            : S::current().sec_mode_biometric_desc() + QLatin1Char('\n') +
                                                  S::current().sec_biometrics_not_available();
    column->addWidget(buildUnlockModeRadio(kFingerprint, scheme, biometricDesc,
                                           S::current().sec_mode_biometric() + QLatin1Char(' ') + S::current().sec_recommended(),
                                           QStringLiteral("biometric"), biometric, std::nullopt, content));
    column->addWidget(buildUnlockModeRadio(kTrusted, scheme, S::current().sec_mode_trust_desc(), S::current().sec_mode_trust(),
                                           QStringLiteral("trust_device"), true, S::current().sec_mode_trust_warning(), content));
    column->addStretch(1);
    return content;
}

// One row for one unlock mode. The row does not mark itself on a tap: it starts chooseUnlockMode,
// and the mark moves when the page is rebuilt from the state.
QWidget *SecuritySection::buildUnlockModeRadio(char32_t icon, const ColorScheme &scheme, const QString &description,
                                               const QString &title, const QString &mode, bool enabled,
                                               const std::optional<QString> &warning, QWidget *parent) {
    QPointer<SecuritySection> self(this);
    auto *row = new ModeRow(
        [self, mode, enabled] {
            if (self && enabled)
                runDetachedTask(self->chooseUnlockMode(mode), QStringLiteral("[VaultCenter] unlock mode"));
        },
        parent);
    row->setObjectName(QStringLiteral("securityMode_") + mode);
    row->setProperty("mode", mode);
    row->setEnabled(enabled);
    // Selection and availability are independent: if biometric is the stored mode but the device
    // does not support it, the row is both marked and faded.
    const bool selected = m_state.localUnlockMode == mode;
    row->setProperty("selected", selected);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(12);
    // Each radio button has its own row as parent, so Qt's automatic exclusivity does not link
    // them. One mark at a time follows from comparing each row's mode with the single stored one.
    auto *radio = new QRadioButton(row);
    radio->setObjectName(QStringLiteral("securityModeRadio"));
    radio->setChecked(selected);
    // The mark only shows the choice: the row takes the taps.
    radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without focus the keyboard cannot check the mark either, which would show a choice that
    // chooseUnlockMode never saw.
    radio->setFocusPolicy(Qt::NoFocus);
    line->addWidget(radio, 0, Qt::AlignTop);
    line->addWidget(glyph(icon, 20, selected ? scheme.primary : scheme.onSurfaceVariant, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("securityModeTitle"));
    texts->addWidget(titleLabel);
    texts->addWidget(smallText(description, scheme.onSurfaceVariant, row, "securityModeDescription"));
    if (warning) {
        auto *warn = new QHBoxLayout;
        warn->setSpacing(4);
        warn->addWidget(glyph(kInfo, 14, scheme.error, row));
        warn->addWidget(smallText(*warning, scheme.error, row, "securityModeWarning"), 1);
        texts->addLayout(warn);
    }
    line->addLayout(texts, 1);
    // The selector uses the object name, so the name must be set before this line, and the rule
    // does not spread to the labels inside. A disabled row gets a hover colour of opacity 0, which
    // shows no highlight.
    row->setStyleSheet(QStringLiteral("#%1 { border-radius: 8px; } #%1:hover { background: %2; }")
                           .arg(row->objectName(), cssColor(colorWithOpacity(scheme.onSurface, enabled ? 0.06 : 0.0))));
    if (!enabled) {
        auto *fade = new QGraphicsOpacityEffect(row);
        fade->setOpacity(kDisabledOpacity);
        row->setGraphicsEffect(fade);
    }
    return row;
}

// Wraps the set-up input so that the page is rebuilt afterwards whether the set-up succeeded,
// threw a standard exception or was not given. The rebuild asks getRecoveryKeyState again instead
// of assuming a result.
VaultRecoveryKeyRow *SecuritySection::buildRecoveryKeyRow(RecoveryKeyState state, const ColorScheme &scheme, QWidget *parent) {
    QPointer<SecuritySection> self(this);
    std::function<QCoro::Task<void>()> setup = m_inputs.onSetupRecoveryKey;
    auto action = [self, setup]() -> QCoro::Task<void> {
        if (setup) {
            try {
                QCoro::Task<void> running = setup();
                co_await std::move(running);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[VaultCenter] recovery key set-up failed: ") + errorMessage(e);
            }
        }
        // The row shows the state the set-up left.
        if (self && !self->m_state.disposed())
            self->m_state.notify();
    };
    return new VaultRecoveryKeyRow(state, std::move(action), scheme, parent);
}

// Shows the new mode first and applies it afterwards, going back if that fails. Choosing the
// current mode does nothing. The mode is taken by value because the row that started this may be
// destroyed by the notify() below while the coroutine still needs the text.
QCoro::Task<void> SecuritySection::chooseUnlockMode(QString mode) {
    if (m_state.disposed() || mode == m_state.localUnlockMode)
        co_return;
    const QString previous = m_state.localUnlockMode;
    m_state.localUnlockMode = mode;
    m_state.notify();
    QPointer<SecuritySection> self(this);
    // Stays false when the input is missing, returns false or throws a standard exception, and
    // each of these leads to the way back below.
    bool applied = false;
    // A local copy lives in the coroutine frame, so the callable survives the wait even if the
    // section and its inputs do not.
    const std::function<QCoro::Task<bool>(QString)> apply = m_inputs.onUnlockModeChanged;
    if (apply) {
        try {
            QCoro::Task<bool> applying = apply(mode);
            applied = co_await std::move(applying);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[VaultCenter] unlock mode change failed: ") + errorMessage(e);
        }
    }
    // The order of the tests matters: m_state is reached through the section, so it may be read
    // only once self is known to be alive.
    if (applied || !self || m_state.disposed())
        co_return;
    // For example, a refused change from "password" to "trust_device" puts "password" back, and
    // the rebuild moves the mark back with it.
    m_state.localUnlockMode = previous;
    m_state.notify();
}

} // namespace zd
