/*
 * Builds the settings page for note history, chat history and diagnostics, and saves a diagnostic
 * package to a file the user picks. A control writes by passing a changed copy of the settings to
 * the state's apply(); refresh() goes the other way and sets the controls with their signals
 * blocked, so that showing a value does not store it again. The export is a child of the dialog's
 * state, so its running flag and its last feedback outlast the page. It waits first for the save
 * dialog and then for the package, and the page redraws the feedback when feedbackChanged()
 * arrives.
 */
#include "views/settings/settings_history_section.h"

#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "services/diagnostics/diagnostic_service.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/settings/settings_vault_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace zd {

// ---- the save dialog ----------------------------------------------------------------------

const WindowSaveFilePicker &WindowSaveFilePicker::instance() {
    // One shared picker, made on first use and kept until the program ends, so the reference
    // handed out stays valid.
    static const WindowSaveFilePicker picker;
    return picker;
}

// The strings are taken by value, so the coroutine owns them while it waits. A cancelled dialog,
// an empty selection and a dialog destroyed in the meantime all give an empty answer.
QCoro::Task<std::optional<QString>> WindowSaveFilePicker::pickSaveFile(QWidget *context, QString title,
                                                                        QString suggestedName, QString extension) const {
    // Deleted here once its answer is read: a dialog that deletes itself on closing would be
    // gone before this resumes.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("*.") + extension);
    // Added when the user types a name without a suffix: with "zip", "report" becomes
    // "report.zip".
    dialog->setDefaultSuffix(extension);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(suggestedName);
    // open() returns at once and the coroutine waits for the signal, so no nested event loop runs
    // here.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of the window and is destroyed with it. The guarded pointer is then
    // null, which counts as a cancel.
    if (!dialog)
        co_return std::nullopt;
    // Read before the dialog is given up for deletion.
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

const SaveFilePicker &SettingsDialogInputs::saveFilePicker() const { return WindowSaveFilePicker::instance(); }

// ---- the export ---------------------------------------------------------------------------

SettingsDiagnosticsExport::SettingsDiagnosticsExport(SettingsDialogState &state) : QObject(&state), m_state(state) {
    setObjectName(QStringLiteral("settingsDiagnosticsExport"));
}

// Searches the direct children of the state, so a page built later in the same dialog gets the
// same export, with its running flag and feedback. A new one is owned by the state through its
// constructor.
SettingsDiagnosticsExport &SettingsDiagnosticsExport::of(SettingsDialogState &state) {
    if (auto *existing = state.findChild<SettingsDiagnosticsExport *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SettingsDiagnosticsExport(state);
}

// Replaces the earlier message. It must be stored before the signal, because showFeedback() reads
// it back from this object.
void SettingsDiagnosticsExport::setFeedback(bool isError, const QString &message) {
    m_feedback = InlineFeedback{isError, message};
    emit feedbackChanged();
}

// Has two separate try blocks: the first covers the save dialog, the second the building and
// writing of the package. Both kinds of failure are logged and shown as inline feedback while the
// dialog is open.
QCoro::Task<void> SettingsDiagnosticsExport::run(QWidget *context) {
    // One export at a time: a second click while the save dialog is open or the package is being
    // built does nothing. The paths that go on using this object clear the flag again.
    if (m_running)
        co_return;
    QPointer<SettingsDiagnosticsExport> self(this);
    // Shared ownership keeps the picker's source and the vault tools' source alive across the
    // waits, even if the state goes away meanwhile.
    const std::shared_ptr<const SettingsDialogInputs> inputs = m_state.sharedInputs();
    m_running = true;
    std::optional<QString> target;
    try {
        QCoro::Task<std::optional<QString>> picking = inputs->saveFilePicker().pickSaveFile(
            context, S::current().diag_export_dialog_title(), DiagnosticService::defaultPackageFileName(),
            QStringLiteral("zip"));
        target = co_await std::move(picking);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Diag] save dialog failed: ") + errorMessage(e));
        // `self` is tested before m_state, because m_state is a member of the object that may be
        // gone.
        if (self && !m_state.disposed()) {
            m_running = false;
            setFeedback(true, S::current().diag_export_failed(errorMessage(e)));
        }
        co_return;
    }
    // Only the object itself is tested here. If it still exists, a file already chosen is written
    // even when the dialog has been closed; the test after the writing then only holds back the
    // feedback.
    if (!self)
        co_return;
    // A cancel is no error: the flag is cleared and any earlier feedback stays as it was.
    if (!target) {
        m_running = false;
        co_return;
    }
    QString failure;
    try {
        const SettingsVaultTools *tools = inputs->vaultTools();
        // Thrown into the catch below, so missing vault tools show up as a failed export.
        if (!tools)
            throw StateError(QStringLiteral(
                "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
        QCoro::Task<QByteArray> building = tools->buildDiagnosticPackage();
        // The whole package is in memory before the target is touched, so a failure while building
        // leaves the chosen path unwritten.
        const QByteArray bytes = co_await std::move(building);
        DiagnosticService::writePackageFile(*target, bytes);
    } catch (const std::exception &e) {
        // Kept until after the catch, where one place decides whether there is still anyone to
        // show it to.
        failure = errorMessage(e);
        DiagnosticLog::instance().record(QStringLiteral("[Diag] export failed: ") + failure);
    }
    if (!self || m_state.disposed())
        co_return;
    // Cleared before the feedback is sent, so a listener that reacts to the signal finds the
    // export idle.
    m_running = false;
    if (failure.isEmpty())
        setFeedback(false, S::current().diag_export_done(kSupportEmail()));
    else
        setFeedback(true, S::current().diag_export_failed(failure));
}

// ---- the page -----------------------------------------------------------------------------

const QList<int> SettingsHistorySection::kMaxEntries = {50, 100, 200, 500};
// In days, used by both the note and the chat retention.
const QList<int> SettingsHistorySection::kRetentionDays = {30, 60, 90, 180, 365};
const QList<int> SettingsHistorySection::kMinIntervalSeconds = {15, 30, 60, 120};
const QList<int> SettingsHistorySection::kCheckpointMinutes = {3, 5, 10, 15, 30};

namespace {

using HistoryLabel = std::function<QString(int)>;

QString historyPlainNumber(int n) { return QString::number(n); }

// A switch with its subtitle under it.
QWidget *historySwitch(QCheckBox **out, const QString &name, const QString &title, const QString &subtitle,
                       QWidget *parent, std::optional<char32_t> icon = std::nullopt) {
    // The caller places the returned box in a card and gets the check box itself through `out`, to
    // connect it and to set it in refresh().
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    if (icon) {
        auto *glyph = new QLabel(MaterialIcons::text(*icon), box);
        glyph->setFont(MaterialIcons::font(20));
        h->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    auto *check = new QCheckBox(title, box);
    check->setObjectName(name);
    col->addWidget(check);
    col->addWidget(settingsHint(subtitle, box));
    h->addLayout(col, 1);
    *out = check;
    return box;
}

// A list entry: title and subtitle, a compact drop-down of `choices` at its end.
QWidget *historyChoiceRow(QComboBox **out, const QString &name, const QString &title, const QString &subtitle,
                          const QList<int> &choices, const HistoryLabel &label, int width, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new QLabel(title, row));
    col->addWidget(settingsHint(subtitle, row));
    h->addLayout(col, 1);
    auto *combo = new QComboBox(row);
    combo->setObjectName(name);
    combo->setFixedWidth(width);
    // The number is stored as item data and the label is only for display. Reading and selecting
    // go by the data, so translated labels such as those for seconds and minutes don't matter.
    for (int value : choices)
        combo->addItem(label(value), value);
    h->addWidget(combo, 0, Qt::AlignVCenter);
    *out = combo;
    return row;
}

// Shows `value`; a value outside the choices selects nothing.
void historyShow(QComboBox *combo, int value) {
    // findData() gives the position of the value, or -1 if it is missing, and index -1 clears the
    // selection. Among the retention days, 90 selects index 2, while 75 selects nothing and leaves
    // the stored setting untouched.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(value));
}

void historyShow(QCheckBox *check, bool value) {
    // setChecked() emits toggled() when the state changes. Without the blocker, refresh() would
    // run the handlers, which store the settings again and, for the storage log, also switch the
    // file.
    const QSignalBlocker block(check);
    check->setChecked(value);
}

} // namespace

SettingsPage *SettingsHistorySection::build(SettingsDialogState &state, QWidget *parent) {
    return new SettingsHistorySection(state, parent);
}

// Builds three cards, connects their controls and only then fills in the values. The member
// pointers are set by the row helpers, so each connect() has to follow the row it belongs to.
SettingsHistorySection::SettingsHistorySection(SettingsDialogState &state, QWidget *parent)
    : SettingsPage(state, parent) {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // A drop-down's choice, or its default when it reports none, goes in through `set`.
    const auto onChoice = [this](QComboBox *combo, int fallback, std::function<AppSettings(int)> set) {
        // activated() comes only from a choice by the user, not from setCurrentIndex(). The combo,
        // fallback and setter are captured by value, because they are parameters that end with
        // this call.
        connect(combo, &QComboBox::activated, this, [this, combo, fallback, set](int index) {
            const QVariant data = index >= 0 ? combo->itemData(index) : QVariant();
            // Picking the third retention entry gives index 2, item data 90 and so set(90). The
            // fallback is used for an index below 0 or an entry without data.
            m_state.apply(set(data.isValid() ? data.toInt() : fallback));
        });
    };
    // Default-constructed settings supply the fallbacks, so the default values are not repeated on
    // this page.
    const AppSettings defaults;
    const HistoryLabel seconds = [](int n) { return S::current().diag_history_seconds(n); };
    const HistoryLabel minutes = [](int n) { return S::current().diag_history_minutes(n); };

    // Only this first card may lose its title on mobile; the other two always show theirs.
    auto *history =
        new SettingsSectionCard(S::current().settings_section_history(), !state.hideSectionTitleOnMobile(), this);
    history->addChild(historySwitch(&m_historyEnabled, QStringLiteral("historyEnabled"),
                                    S::current().settings_history_enabled(),
                                    S::current().settings_history_enabled_desc(), history));
    history->body()->addSpacing(8);
    history->addChild(historyChoiceRow(&m_maxEntries, QStringLiteral("historyMaxEntries"),
                                       S::current().settings_history_max_entries(),
                                       S::current().settings_history_max_entries_desc(), kMaxEntries,
                                       historyPlainNumber, 100, history));
    history->addChild(historyChoiceRow(&m_retention, QStringLiteral("historyRetentionDays"),
                                       S::current().settings_history_retention_days(),
                                       S::current().settings_history_retention_days_desc(), kRetentionDays,
                                       historyPlainNumber, 100, history));
    history->addChild(historyChoiceRow(&m_minInterval, QStringLiteral("historyMinInterval"),
                                       S::current().settings_history_min_interval(),
                                       S::current().settings_history_min_interval_desc(), kMinIntervalSeconds, seconds,
                                       110, history));
    history->addChild(historyChoiceRow(&m_checkpoint, QStringLiteral("historyCheckpointInterval"),
                                       S::current().settings_history_checkpoint_interval(),
                                       S::current().settings_history_checkpoint_interval_desc(), kCheckpointMinutes,
                                       minutes, 110, history));
    col->addWidget(history);
    // The copy is made from m_state.s at the moment of the click, so changes made since the page
    // was built are kept. The setters below work the same way.
    connect(m_historyEnabled, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.historyEnabled = on})); });
    onChoice(m_maxEntries, defaults.historyMaxEntriesPerNote,
             [this](int v) { return m_state.s.copyWith({.historyMaxEntriesPerNote = v}); });
    onChoice(m_retention, defaults.historyRetentionDays,
             [this](int v) { return m_state.s.copyWith({.historyRetentionDays = v}); });
    onChoice(m_minInterval, defaults.historyMinIntervalSeconds,
             [this](int v) { return m_state.s.copyWith({.historyMinIntervalSeconds = v}); });
    onChoice(m_checkpoint, defaults.historyCheckpointIntervalMinutes,
             [this](int v) { return m_state.s.copyWith({.historyCheckpointIntervalMinutes = v}); });

    // Uses the same choice lists as the note history but writes its own settings, so the two cards
    // are independent.
    auto *chat = new SettingsSectionCard(S::current().settings_section_chat_history(), true, this);
    chat->addChild(historySwitch(&m_chatEnabled, QStringLiteral("chatHistoryEnabled"),
                                 S::current().settings_chat_history_enabled(),
                                 S::current().settings_chat_history_enabled_desc(), chat));
    chat->body()->addSpacing(8);
    chat->addChild(historyChoiceRow(&m_chatMaxSessions, QStringLiteral("chatHistoryMaxSessions"),
                                    S::current().settings_chat_history_max_sessions(),
                                    S::current().settings_chat_history_max_sessions_desc(), kMaxEntries,
                                    historyPlainNumber, 100, chat));
    chat->addChild(historyChoiceRow(&m_chatRetention, QStringLiteral("chatHistoryRetentionDays"),
                                    S::current().settings_chat_history_retention_days(),
                                    S::current().settings_chat_history_retention_days_desc(), kRetentionDays,
                                    historyPlainNumber, 100, chat));
    col->addWidget(chat);
    connect(m_chatEnabled, &QCheckBox::toggled, this,
            [this](bool on) { m_state.apply(m_state.s.copyWith({.chatHistoryEnabled = on})); });
    onChoice(m_chatMaxSessions, defaults.chatHistoryMaxSessions,
             [this](int v) { return m_state.s.copyWith({.chatHistoryMaxSessions = v}); });
    onChoice(m_chatRetention, defaults.chatHistoryRetentionDays,
             [this](int v) { return m_state.s.copyWith({.chatHistoryRetentionDays = v}); });

    auto *diag = new SettingsSectionCard(S::current().settings_diagnostics_title(), true, this);
    diag->addChild(historySwitch(&m_storageLog, QStringLiteral("storageLogEnabled"),
                                 S::current().settings_storage_log_enabled(), S::current().settings_storage_log_desc(),
                                 diag, U'\uE868'));
    // The log file opens or closes at once, not at the next start.
    connect(m_storageLog, &QCheckBox::toggled, this, [this](bool on) {
        // Stored first and then passed to the running log. refresh() sets this box with signals
        // blocked, so it never switches the log itself.
        m_state.apply(m_state.s.copyWith({.storageLogEnabled = on}));
        DiagnosticLog::instance().setFileLogEnabled(on);
    });

    // A button without text that carries its own layout, so that icon, title and description
    // together act as one clickable row.
    auto *exportRow = new QPushButton(diag);
    exportRow->setObjectName(QStringLiteral("diagExport"));
    exportRow->setFlat(true);
    exportRow->setCursor(Qt::PointingHandCursor);
    auto *eh = new QHBoxLayout(exportRow);
    eh->setContentsMargins(0, 4, 0, 4);
    auto *glyph = new QLabel(MaterialIcons::text(0xE2C4), exportRow);
    glyph->setFont(MaterialIcons::font(20));
    // The labels let mouse events through to the button below them. Otherwise a click on the icon
    // or the text would not be sure to reach it.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    eh->addWidget(glyph, 0, Qt::AlignTop);
    auto *ec = new QVBoxLayout;
    ec->setSpacing(2);
    auto *title = new QLabel(S::current().diag_export_title(), exportRow);
    auto *sub = settingsHint(S::current().diag_export_desc(), exportRow);
    for (QLabel *l : {title, sub})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    ec->addWidget(title);
    ec->addWidget(sub);
    eh->addLayout(ec, 1);
    // A push button works out its size from its own text and icon, both empty here, and not from
    // the layout inside it, so the row needs an explicit height.
    exportRow->setMinimumHeight(48);
    diag->addChild(exportRow);
    connect(exportRow, &QPushButton::clicked, this, [this] {
        // The page is passed as context, and its window becomes the parent of the save dialog.
        QCoro::Task<void> run = SettingsDiagnosticsExport::of(m_state).run(this);
        runDetachedTask(std::move(run), QStringLiteral("[Diag] export"));
    });

    // Holds the place below the export row for the life of the page; showFeedback() changes only
    // what is inside.
    m_feedbackSlot = new QWidget(diag);
    m_feedbackSlot->setObjectName(QStringLiteral("diagFeedback"));
    auto *fl = new QVBoxLayout(m_feedbackSlot);
    fl->setContentsMargins(0, 0, 0, 0);
    diag->addChild(m_feedbackSlot);
    col->addWidget(diag);
    col->addStretch(1);
    (void)scheme;

    // The export outlives the page. With the page as receiver, the connection ends when the page
    // is destroyed.
    connect(&SettingsDiagnosticsExport::of(state), &SettingsDiagnosticsExport::feedbackChanged, this,
            &SettingsHistorySection::showFeedback);
    // Shows the result of an export that ended before this page was built, as no signal will come
    // for it any more.
    showFeedback();
    // Has to come after all the rows, because it uses every control pointer that they set.
    refresh();
}

void SettingsHistorySection::showFeedback() {
    // The old row is deleted at once, so the slot never holds two messages. The layout is not a
    // widget and stays.
    for (QWidget *w : m_feedbackSlot->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete w;
    // Without a row to show, the slot stays empty.
    if (QWidget *row = buildInlineFeedback(SettingsDiagnosticsExport::of(m_state).feedback(), settingsSchemeFor(this),
                                           m_feedbackSlot))
        m_feedbackSlot->layout()->addWidget(row);
}

// Copies the settings into the controls and stores nothing. A setting added to this page needs a
// line here as well, or its control would keep showing an old value.
void SettingsHistorySection::refresh() {
    const AppSettings &s = m_state.s;
    historyShow(m_historyEnabled, s.historyEnabled);
    historyShow(m_maxEntries, s.historyMaxEntriesPerNote);
    historyShow(m_retention, s.historyRetentionDays);
    historyShow(m_minInterval, s.historyMinIntervalSeconds);
    historyShow(m_checkpoint, s.historyCheckpointIntervalMinutes);
    historyShow(m_chatEnabled, s.chatHistoryEnabled);
    historyShow(m_chatMaxSessions, s.chatHistoryMaxSessions);
    historyShow(m_chatRetention, s.chatHistoryRetentionDays);
    historyShow(m_storageLog, s.storageLogEnabled);
}

} // namespace zd
