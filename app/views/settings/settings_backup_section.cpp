/*
 * Builds the backup page and keeps its controls in step with the dialog's working copy of the
 * settings. The constructor creates the controls once and wires them to edits of m_state.s, which
 * go out through SettingsDialogState::apply. The dialog answers the resulting changed signal by
 * calling refresh(), which writes the copy back into the controls with signals blocked. The time
 * and folder buttons start detached coroutines that wait for a picker and may outlive the page, so
 * they hold guarded pointers and test them again after the wait. The two retention fields keep
 * their raw text in the state and are left out of refresh().
 */
#include "views/settings/settings_backup_section.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/settings/settings_prompts.h"
#include "views/settings/settings_views.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QResizeEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {


// Surrounding blanks are dropped before parsing, so " 7 " gives 7. An empty field, "3.5" or a
// number too large for int gives nullopt, which the callers take as "not finished typing" and
// leave the setting as it is.
std::optional<int> wholeNumber(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

QCoro::Task<void> pickBackupTime(QPointer<QWidget> context, QPointer<SettingsDialogState> state) {
    if (!state)
        co_return;
    const int hour = state->s.autoBackupHour;
    const int minute = state->s.autoBackupMinute;
    const std::optional<std::pair<int, int>> picked = co_await settingsPickTime(*state, context, hour, minute);
    // The dialog may have closed while the picker was open. The pointer test covers a destroyed
    // state, disposed() one that is closed but not yet deleted, and an empty result means that no
    // time was picked.
    if (!state || state->disposed() || !picked)
        co_return;
    // The copy is taken from state->s after the wait, so settings changed while the picker was
    // open are kept; only the hour and minute are replaced.
    state->apply(state->s.copyWith({.autoBackupHour = picked->first, .autoBackupMinute = picked->second}));
}

QCoro::Task<void> pickBackupDir(QPointer<QWidget> context, QPointer<SettingsDialogState> state) {
    if (!state)
        co_return;
    // A folder that is unset or only blanks makes the picker start in the host's default backup
    // folder.
    const QString chosenStart = state->s.backupDir.value_or(QString()).trimmed();
    const QString start = chosenStart.isEmpty() ? state->inputs().defaultBackupsDir : chosenStart;
    std::optional<QString> chosen;
    try {
        chosen = co_await settingsPickFolder(*state, context, start);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] backup folder picker failed: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // A blank choice is dropped like a cancelled one, so this path cannot store an empty folder;
    // going back to the default is the reset button's job.
    if (!state || state->disposed() || !chosen || chosen->trimmed().isEmpty())
        co_return;
    state->apply(state->s.copyWith({.backupDir = chosen->trimmed()}));
}

// The folder line: the text and its two buttons in one row at 520 or more; narrower, the text
// above and the buttons below it, at the end.
class FolderLine : public QWidget {
public:
    explicit FolderLine(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("backupFolderLine"));
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(8);
        text = new QLabel(this);
        text->setObjectName(QStringLiteral("backupFolder"));
        text->setWordWrap(true);
        // The label's own width hint is ignored, so a long path wraps inside the space it gets
        // instead of widening the page.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_layout->addWidget(text, 1);
        m_buttons = new QHBoxLayout;
        m_buttons->setSpacing(8);
        m_buttons->addStretch(1);
        choose = new QPushButton(MaterialIcons::text(0xE2C7) + QStringLiteral(" ") +
                                     S::current().setdlg_select_directory(),
                                 this);
        choose->setObjectName(QStringLiteral("backupChooseFolder"));
        choose->setFlat(true);
        reset = new QPushButton(S::current().setdlg_restore_default(), this);
        reset->setObjectName(QStringLiteral("backupDefaultFolder"));
        reset->setFlat(true);
        m_buttons->addWidget(choose);
        m_buttons->addWidget(reset);
        m_layout->addLayout(m_buttons);
    }
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }

    QLabel *text;
    QPushButton *choose;
    QPushButton *reset;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        // One layout serves both arrangements and only its direction changes, so the widgets are
        // never moved between parents: at 520 px the buttons sit beside the text, at 519 px below
        // it.
        m_layout->setDirection(event->size().width() >= 520 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QBoxLayout *m_layout;
    QHBoxLayout *m_buttons;
};

} // namespace

SettingsPage *SettingsBackupSection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsBackupSection(state, parent);
}

// An empty path counts as unset. A path of 48 characters is shown whole; one of 60 loses its first
// 12 and is shown as 49 characters with the ellipsis, keeping the end, where the folder's own name
// stands.
QString SettingsBackupSection::shortPath(const std::optional<QString> &path, const QString &defaultDir) {
    if (path && !path->isEmpty())
        return path->size() <= 48 ? *path : QStringLiteral("…") + path->right(48);
    return S::current().setdlg_default_prefix() + defaultDir;
}

SettingsBackupSection::SettingsBackupSection(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsSectionCard(S::current().settings_backup_notes_vault(),
                                         !state.hideSectionTitleOnMobile(), this);
    col->addWidget(card);

    m_daily = new QCheckBox(S::current().settings_daily_backup(), card);
    m_daily->setObjectName(QStringLiteral("backupDaily"));
    // toggled also fires when code changes the box, which is why refresh() blocks its signals; the
    // same holds for the box of the backup on every opening.
    connect(m_daily, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.autoBackupEnabled = on})); });
    card->addChild(m_daily);

    auto *timeRow = new QWidget(card);
    auto *th = new QHBoxLayout(timeRow);
    th->setContentsMargins(0, 0, 0, 0);
    m_time = new QLabel(timeRow);
    m_time->setObjectName(QStringLiteral("backupTime"));
    th->addWidget(m_time);
    m_pickTime = new QPushButton(MaterialIcons::text(0xE8B5) + QStringLiteral(" ") +
                                     S::current().settings_select_time(),
                                 timeRow);
    m_pickTime->setObjectName(QStringLiteral("backupPickTime"));
    m_pickTime->setFlat(true);
    th->addWidget(m_pickTime);
    th->addStretch(1);
    connect(m_pickTime, &QPushButton::clicked, this, [this] {
        runDetachedTask(pickBackupTime(QPointer<QWidget>(this), QPointer<SettingsDialogState>(&m_state)),
                        QStringLiteral("[Settings] choose the backup time"));
    });
    card->addChild(timeRow);

    m_everyOpen = new QCheckBox(S::current().settings_backup_on_every_open(),
                                card);
    m_everyOpen->setObjectName(QStringLiteral("backupEveryOpen"));
    connect(m_everyOpen, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.backupOnEveryOpen = on})); });
    card->addChild(m_everyOpen);

    auto *folderRow = new FolderLine(card);
    m_folder = folderRow->text;
    auto *choose = folderRow->choose;
    auto *reset = folderRow->reset;
    connect(choose, &QPushButton::clicked, this, [this] {
        runDetachedTask(pickBackupDir(QPointer<QWidget>(this), QPointer<SettingsDialogState>(&m_state)),
                        QStringLiteral("[Settings] choose the backup folder"));
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // Clearing the optional, rather than storing an empty string, marks the folder as unset;
        // refresh() then shows the default folder through shortPath().
        AppSettings next = m_state.s;
        next.backupDir.reset();
        m_state.apply(next);
    });
    card->addChild(folderRow);

    QWidget *keep = labelledField(S::current().settings_keep_days(), &m_keepDays, card);
    m_keepDays->setObjectName(QStringLiteral("backupKeepDays"));
    m_keepDays->setInputMethodHints(Qt::ImhDigitsOnly);
    // The text comes from the state and not from the stored number, so a half-typed value survives
    // when the dialog builds its pages again.
    m_keepDays->setText(state.backupKeepDaysText);
    QWidget *max = labelledField(S::current().settings_max_backup(), &m_maxCount, card);
    m_maxCount->setObjectName(QStringLiteral("backupMaxCount"));
    m_maxCount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_maxCount->setText(state.backupMaxCountText);
    // The cast is unchecked: it relies on labelledField() giving its widget a QVBoxLayout.
    static_cast<QVBoxLayout *>(max->layout())
        ->addWidget(settingsHint(S::current().settings_max_backup_hint(),
                                 max));
    card->addChild(new FieldPair({keep, max}, card));
    // textEdited fires for the user's typing and not for setText, so filling the field applies
    // nothing. Replacing "30" by "7" passes through an empty field: the text is remembered, 30
    // stays in force, and 7 is applied once typed. "0" is remembered too but not applied, as the
    // days must be above zero.
    connect(m_keepDays, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.backupKeepDaysText = text;
        if (const auto n = wholeNumber(text); n && *n > 0)
            m_state.apply(m_state.s.copyWith({.backupKeepDays = *n}));
    });
    connect(m_maxCount, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state.backupMaxCountText = text;
        // Zero is accepted here, unlike for the days; negative numbers are not applied.
        if (const auto n = wholeNumber(text); n && *n >= 0)
            m_state.apply(m_state.s.copyWith({.backupMaxCount = *n}));
    });

    auto *compression = new QWidget(card);
    auto *cc = new QVBoxLayout(compression);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->addWidget(new QLabel(S::current().settings_compression(), compression));
    auto *sliderRow = new QHBoxLayout;
    m_level = new QSlider(Qt::Horizontal, compression);
    m_level->setObjectName(QStringLiteral("backupZipLevel"));
    m_level->setRange(0, 9);
    m_level->setPageStep(1);
    m_level->setTickPosition(QSlider::TicksBelow);
    m_levelLabel = new QLabel(compression);
    m_levelLabel->setObjectName(QStringLiteral("backupZipLevelLabel"));
    sliderRow->addWidget(m_level, 1);
    sliderRow->addWidget(m_levelLabel);
    cc->addLayout(sliderRow);
    cc->addWidget(settingsHint(S::current().settings_compression_hint(),
                               compression));
    connect(m_level, &QSlider::valueChanged, this, [this](int value) {
        // Skips a value the copy already holds, so that no needless apply() reaches the host.
        if (value != m_state.s.backupZipLevel)
            m_state.apply(m_state.s.copyWith({.backupZipLevel = value}));
    });
    card->addChild(compression);

    auto *centerRow = new QWidget(card);
    auto *ch = new QHBoxLayout(centerRow);
    ch->setContentsMargins(0, 12, 0, 0);
    ch->addWidget(settingsHint(S::current().settings_backup_open_vault_center(), centerRow));
    auto *center = new QPushButton(MaterialIcons::text(0xE1DB) + QStringLiteral(" ") +
                                       S::current().vault_center_title(),
                                   centerRow);
    center->setObjectName(QStringLiteral("backupVaultCenter"));
    ch->addWidget(center);
    ch->addStretch(1);
    connect(center, &QPushButton::clicked, this, [this] {
        // The inputs are held by shared pointer and the lambda does not capture the page, because
        // the page may be gone when it runs. The close request goes first and the vault center
        // opens on the next turn of the event loop, with the application as context so that the
        // dialog's end does not cancel it.
        std::shared_ptr<const SettingsDialogInputs> in = m_state.sharedInputs();
        emit m_state.closeRequested();
        QTimer::singleShot(0, qApp, [in] { in->onOpenVaultCenterAt(QStringLiteral("data")); });
    });
    card->addChild(centerRow);
    col->addStretch(1);
    // Gives the controls their first values; until here the boxes, the slider and the labels hold
    // no settings.
    refresh();
}

void SettingsBackupSection::refresh() {
    const AppSettings &s = m_state.s;
    {
        // Without the blockers each setter could emit its change signal and call apply() from
        // within the changed signal that led here. They end with this block, so user input is
        // heard again right after it.
        const QSignalBlocker b1(m_daily), b2(m_everyOpen), b3(m_level);
        m_daily->setChecked(s.autoBackupEnabled);
        m_everyOpen->setChecked(s.backupOnEveryOpen);
        m_level->setValue(s.backupZipLevel);
    }
    // Without the daily backup, the backup on every opening and the time button are greyed out,
    // but their stored values stay.
    m_everyOpen->setEnabled(s.autoBackupEnabled);
    m_pickTime->setEnabled(s.autoBackupEnabled);
    // Both parts are padded to two digits: hour 7 and minute 5 give "07:05".
    m_time->setText(S::current().settings_time_label(QStringLiteral("%1:%2")
                                                          .arg(s.autoBackupHour, 2, 10, QLatin1Char('0'))
                                                          .arg(s.autoBackupMinute, 2, 10, QLatin1Char('0'))));
    m_folder->setText(S::current().setdlg_backup_directory() +
                      shortPath(s.backupDir, m_state.inputs().defaultBackupsDir));
    // Set here and not in the slider's handler, so the number follows the working copy however it
    // was changed.
    m_levelLabel->setText(QString::number(s.backupZipLevel));
}

} // namespace zd
