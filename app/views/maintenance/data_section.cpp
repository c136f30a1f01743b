/*
 * Builds the data section's widgets from a set of callbacks and values, and runs its backup and
 * restore flows as coroutines. install() hands the panel a builder that calls buildDataContent(),
 * which reads the inputs and the panel state afresh on each call. The flows write their outcome
 * into a feedback field of that shared state and then call notify(), in this order, so that
 * listeners find the new value. Since the section can disappear during an await, backUpNow() and
 * doRestoreBackup() check that it is still there before they touch it again. The dialogs are free
 * functions that deliver their answer through DialogRoute::pop.
 */
#include "views/maintenance/data_section.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "theme/color_scheme.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

using maintenance::textLabel;

namespace {

constexpr char32_t kBackup = 0xE864;
constexpr char32_t kFolderOpen = 0xE2C8;
constexpr char32_t kMoveVaults = 0xE1A1;
constexpr char32_t kUpload = 0xE2C6;
constexpr char32_t kDownload = 0xE2C4;
constexpr char32_t kNoteAdd = 0xE89C;
constexpr char32_t kCleaning = 0xF0FF;
constexpr char32_t kHideNames = 0xE8F5;

// Runs an action, logging its failure; an action the opener did not supply is logged too.
void runAction(const std::function<QCoro::Task<void>()> &action, const QString &label) {
    if (action)
        runDetachedTask(action(), label);
    else
        qWarning().noquote() << label + QStringLiteral(": not available here");
}

// A label that toggles the box beside it when tapped.
class ToggleLabel : public QLabel {
public:
    ToggleLabel(const QString &text, QCheckBox *box, QWidget *parent) : QLabel(text, parent), m_box(box) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && m_box)
            m_box->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Becomes null when the box is deleted, so a later click on the label toggles nothing.
    QPointer<QCheckBox> m_box;
};

} // namespace

namespace data_section {

// Both numbers are padded with zeros to two digits: 3 and 5 give "03:05".
QString autoBackupTimeText(int hour, int minute) {
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0'));
}

// The leading slash counts as a component of its own, so an absolute path is shortened from two
// names on: "/home/backups" has three parts and gives "home/backups", while "/backups" has two and
// comes back unchanged. Empty parts are skipped, so a trailing slash does not count.
QString backupsFolderLabel(const QString &path) {
    QStringList parts;
    if (path.startsWith(u'/'))
        parts << QStringLiteral("/");
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        parts << part;
    if (parts.size() >= 3)
        return parts[parts.size() - 2] + u'/' + parts.last();
    return path;
}

QString autoBackupSummaryText(const DataSectionInputs &in) {
    if (!in.autoBackupOn)
        return S::current().maint_automatic_backup_is_off();
    return S::current().maint_auto_backup_summary(in.autoBackupTime, in.keepDays, in.backupsFolderLabel);
}

} // namespace data_section

// The state is also the QObject parent and deletes the section with itself, which is why a plain
// reference to it can be kept.
DataSection::DataSection(MaintenanceCenterPanelState &state, DataSectionInputs inputs)
    : QObject(&state), m_state(state), m_inputs(std::move(inputs)) {}

// The caller gets a pointer it does not own, as the panel's state deletes the section. The
// registered builder holds only a guarded pointer and answers null once the section is gone.
DataSection *DataSection::install(MaintenanceCenterPanel &panel, DataSectionInputs inputs) {
    auto *section = new DataSection(panel.state(), std::move(inputs));
    QPointer<DataSection> guard(section);
    panel.setSectionBuilder(VaultSection::data, [guard](MaintenanceCenterPanelState &, QWidget *parent) -> QWidget * {
        if (!guard)
            return nullptr;
        return guard->buildDataContent(maintenance::schemeFor(parent), parent);
    });
    return section;
}

// The new inputs have to be in place before the notification, since listeners may rebuild from
// them. Widgets built earlier hold copies of the old callbacks, apart from the Backup Now button,
// which goes through the section when clicked.
void DataSection::setInputs(DataSectionInputs inputs) {
    m_inputs = std::move(inputs);
    m_state.notify();
}

// Makes a complete new widget tree on each call and keeps no pointer to it; the parent owns the
// result. What it shows is a snapshot of the inputs and the feedback at this moment.
QWidget *DataSection::buildDataContent(const ColorScheme &scheme, QWidget *parent) {
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("dataSection"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel *title = MaintenanceCenterPanel::buildSectionTitle(
        S::current().maint_data(), content);
    column->addWidget(title);
    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(
        S::current().maint_backup(), scheme, content));
    QLabel *vaultLine = textLabel(S::current().maint_notes_vault(),
                                  content, "dataVaultLine");
    column->addWidget(vaultLine);
    column->addWidget(textLabel(S::current().maint_everything_in_this_vault_notes(),
                                content, "dataVaultHint"));

    // The button's handler runs long after this method and may outlive the section, so it holds a
    // guarded pointer instead of a bare one.
    QPointer<DataSection> self(this);
    auto *buttons = new QWidget(content);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QPushButton *backupNow = MaintenanceCenterPanel::buildCompactButton(
        kBackup, S::current().maint_backup_now(),
        [self] {
            if (self)
                runDetachedTask(self->backUpNow(), QStringLiteral("[VaultCenter] backup now"));
        },
        false, buttons);
    backupNow->setObjectName(QStringLiteral("dataBackupNow"));
    // Copied into the handler, so this button works without the section but keeps the callback
    // that was current when it was built.
    const auto openFolder = m_inputs.onOpenBackupsFolder;
    QPushButton *folder = MaintenanceCenterPanel::buildCompactButton(
        kFolderOpen,
        S::current().maint_open_backup_folder(),
        [openFolder] { runAction(openFolder, QStringLiteral("[VaultCenter] open backups folder")); }, true, buttons);
    folder->setObjectName(QStringLiteral("dataOpenBackupsFolder"));
    row->addWidget(backupNow);
    row->addWidget(folder);
    row->addStretch(1);
    column->addWidget(buttons);
    column->addWidget(buildLastBackupLine(scheme, content));
    column->addWidget(buildAutoBackupSummary(scheme, content));
    column->addWidget(textLabel(
        S::current().maint_restoring_a_backup_replaces_this(),
        content, "dataRestoreNote"));
    // There may be no feedback to show, in which case the builder gives null and the column gets
    // no row for it.
    QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(m_state.dataFeedback, scheme, content);
    if (feedback) {
        feedback->setObjectName(QStringLiteral("dataFeedback"));
        column->addWidget(feedback);
    }
    column->addWidget(buildDecorationsBlock(m_state, scheme, content));

    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(
        S::current().maint_vault_migration(), scheme, content));
    // The helper captures by reference because it is used only within this call. The inner handler
    // runs after the call has returned, so it copies the action and its label.
    const auto tile = [&](char32_t icon, const QString &titleText, const QString &subtitle,
                          const std::function<QCoro::Task<void>()> &action, const char *name, const QString &label) {
        QWidget *t = MaintenanceCenterPanel::buildActionTile(
            icon, titleText, subtitle, [action, label] { runAction(action, label); }, nullptr, content);
        t->setObjectName(QString::fromLatin1(name));
        column->addWidget(t);
    };
    const QString vaultPackage =
        S::current().maint_vault_package_nbk();
    // The one tile that is left out when its action is missing. The others are built regardless,
    // and a tap on one without an action only writes a log line.
    if (m_inputs.onImportAllVaults)
        tile(kMoveVaults, S::current().maint_import_all_vaults(),
             S::current().maint_bring_in_the_file_exported(),
             m_inputs.onImportAllVaults, "dataImportAllVaults", QStringLiteral("[VaultCenter] import all vaults"));
    tile(kUpload, vaultPackage,
         S::current().maint_full_vault_backup_for_migration(),
         m_inputs.onExportVaultPackage, "dataExportVaultPackage", QStringLiteral("[VaultCenter] vault package export"));
    tile(kDownload, vaultPackage,
         S::current().maint_full_vault_import_and_switch(),
         m_inputs.onImportVaultPackage, "dataImportVaultPackage", QStringLiteral("[VaultCenter] vault package import"));
    tile(kNoteAdd, S::current().maint_notes_package_qxn(),
         S::current().maint_append_selected_notes_to_current(),
         m_inputs.onImportNotesPackage, "dataImportNotesPackage", QStringLiteral("[VaultCenter] notes package import"));
    column->addSpacing(24);
    column->addWidget(MaintenanceCenterPanel::buildSubsectionHeader(
        S::current().maint_cleanup(), scheme, content));
    tile(kCleaning, S::current().maint_clean_attachments(),
         S::current().maint_remove_orphaned_resources(),
         m_inputs.onCleanAttachments, "dataCleanAttachments", QStringLiteral("[VaultCenter] clean attachments"));
    tile(kHideNames,
         S::current().maint_hide_legacy_attachment_file_names(),
         S::current().maint_rename_older_attachments_to_random(),
         m_inputs.onHideLegacyAttachmentNames, "dataHideLegacyNames", QStringLiteral("[VaultCenter] hide legacy attachment names"));
    column->addStretch(1);
    return content;
}

// The line is filled by a lookup that may finish after it has been returned, so it can be empty
// for a while. Without a lookup callback it says at once that there has never been a backup.
QWidget *DataSection::buildLastBackupLine(const ColorScheme &, QWidget *parent) {
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("dataLastBackup"));
    // The counter grows with each successful backup, so a line built after one carries a different
    // key from the line before it.
    line->setProperty("reloadKey", QStringLiteral("last-backup-%1").arg(m_lastBackupReloads));
    const auto load = m_inputs.loadLastBackupAt;
    if (!load) {
        line->setText(S::current().maint_never_backed_up());
        return line;
    }
    QPointer<QLabel> target(line);
    auto fill = [target, load]() -> QCoro::Task<void> {
        std::optional<QDateTime> at;
        try {
            at = co_await load();
        } catch (const std::exception &e) {
            // A failed lookup is only logged; the user sees the same text as when no backup
            // exists.
            qWarning().noquote() << QStringLiteral("[VaultCenter] last backup lookup failed: ") + errorMessage(e);
            at.reset();
        }
        if (!target)
            co_return;
        if (at)
            target->setText(S::current().maint_last_backup() +
                            dateTimeText(*at));
        else
            target->setText(S::current().maint_never_backed_up());
    };
    runDetachedTask(fill(), QStringLiteral("[VaultCenter] last backup line"));
    return line;
}

QWidget *DataSection::buildAutoBackupSummary(const ColorScheme &, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel *text = textLabel(data_section::autoBackupSummaryText(m_inputs), row, "dataAutoBackupSummary");
    layout->addWidget(text, 1);
    auto *change = new QPushButton(S::current().maint_change(), row);
    change->setObjectName(QStringLiteral("dataChangeAutoBackup"));
    change->setFlat(true);
    change->setCursor(Qt::PointingHandCursor);
    QPointer<MaintenanceCenterPanelState> state(&m_state);
    const auto onChange = m_inputs.onChangeAutoBackup;
    // The request to close goes out before the change callback runs, so whatever the callback
    // opens comes after it. Both values are held by the connection itself, so the handler does not
    // need the section.
    QObject::connect(change, &QPushButton::clicked, row, [state, onChange] {
        if (state)
            emit state->closeRequested();
        if (onChange)
            onChange();
    });
    layout->addWidget(change);
    return row;
}

// Without a callback this ends silently, with no log line and no feedback. Otherwise the outcome,
// good or bad, ends up in the data feedback line.
QCoro::Task<void> DataSection::backUpNow() {
    // A copy that lives in the coroutine: setInputs() may replace the stored callback while the
    // backup is still running.
    const auto backup = m_inputs.onBackupNow;
    if (!backup)
        co_return;
    QPointer<DataSection> self(this);
    QString archive;
    QString failure;
    bool failed = false;
    try {
        archive = co_await backup();
    } catch (const std::exception &e) {
        // The failure is only noted here, so that success and failure both pass the check below
        // before any member is used.
        failed = true;
        failure = errorMessage(e);
    }
    // The order matters: when the section is gone, reading m_state would reach into a destroyed
    // object, so the guarded pointer is tested first. This branch uses nothing but locals of the
    // coroutine.
    if (!self || m_state.disposed()) {
        // With no panel left to show it, a failure still reaches the log, whereas a success is
        // dropped.
        if (failed)
            qWarning().noquote() << QStringLiteral("[VaultCenter] backup failed after the centre closed: ") + failure;
        co_return;
    }
    if (failed) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] backup failed: ") + failure;
        // The first value marks the feedback as an error; the success branch passes false.
        m_state.dataFeedback = InlineFeedback{
            true, S::current().maint_backup_failed() + failure};
    } else {
        m_state.dataFeedback = InlineFeedback{
            false, S::current().maint_backup_complete() +
                       QFileInfo(archive).fileName()};
        // Raised only on success and before the notification, so that a rebuilt last-backup line
        // already gets the new key.
        ++m_lastBackupReloads;
    }
    m_state.notify();
}

// A dialog card of the data section: the scheme's surface with rounded corners, a column of
// the given spacing and a semi-bold title.
struct DialogCard {
    // Plain pointers into one widget tree: the card is owned by its parent and owns the other two,
    // so copying or dropping this struct frees nothing.
    QWidget *card;
    QVBoxLayout *column;
    QLabel *title;
};

// The name serves both as the object name and as the style sheet's selector. This limits the
// background and the rounded corners to the card itself, so the widgets inside it do not inherit
// them; the name therefore has to be usable as a selector.
DialogCard makeDialogCard(QWidget *parent, const QString &name, int minWidth, int spacing, const QString &titleText) {
    const ColorScheme scheme = maintenance::schemeFor(parent);
    auto *card = new QWidget(parent);
    card->setObjectName(name);
    // Makes Qt paint the style sheet's background for this widget.
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                            .arg(name, cssColor(scheme.surface)));
    card->setMinimumWidth(minWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(spacing);
    auto *title = new QLabel(titleText, card);
    QFont f = title->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    return {card, column, title};
}

// A refusal reason, as given (never read as rich text), in the scheme's error colour.
QLabel *refusalLabel(const QString &text, QWidget *parent, const char *name, const ColorScheme &scheme) {
    QLabel *label = textLabel(text, parent, name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.error)));
    return label;
}

// Builds only the content; the caller shows it and reads the answer. The check box is wired
// straight to the Restore button, and the label beside it toggles the same box, so both ways of
// ticking have the same effect.
QWidget *buildRestoreConfirmation(QWidget *parent) {
    const ColorScheme scheme = maintenance::schemeFor(parent);
    auto [card, column, title] = makeDialogCard(
        parent, QStringLiteral("restoreConfirmation"), 360, 0,
        S::current().maint_confirm_restore());
    title->setObjectName(QStringLiteral("restoreConfirmTitle"));
    column->addSpacing(12);
    QLabel *warning = textLabel(
        S::current().maint_this_will_replace_all_content(),
        card, "restoreConfirmWarning");
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.error)));
    column->addWidget(warning);
    column->addSpacing(16);
    auto *ackRow = new QWidget(card);
    auto *ackLayout = new QHBoxLayout(ackRow);
    ackLayout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox(ackRow);
    box->setObjectName(QStringLiteral("restoreConfirmAck"));
    auto *ackLabel = new ToggleLabel(S::current().maint_i_understand_the_risk_proceed(),
                                     box, ackRow);
    ackLabel->setObjectName(QStringLiteral("restoreConfirmAckLabel"));
    ackLayout->addWidget(box);
    ackLayout->addWidget(ackLabel, 1);
    column->addWidget(ackRow);
    column->addSpacing(16);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    auto *cancel = new QPushButton(S::current().maint_cancel(), card);
    cancel->setObjectName(QStringLiteral("restoreConfirmCancel"));
    auto *restore = new QPushButton(S::current().maint_restore(), card);
    restore->setObjectName(QStringLiteral("restoreConfirmRestore"));
    // Set by hand to match the unticked box, because the toggled signal is sent only when the box
    // changes.
    restore->setEnabled(false);
    // The disabled look has its own colours. When the scheme defines no high container surface, a
    // slightly darker shade of the plain surface takes its place.
    restore->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px; padding: 6px 16px; }"
                                          "QPushButton:disabled { background: %3; color: %4; }")
                               .arg(cssColor(scheme.error), cssColor(scheme.onError),
                                    cssColor(scheme.surfaceContainerHigh.value_or(scheme.surface.darker(110))),
                                    cssColor(scheme.onSurfaceVariant)));
    QObject::connect(box, &QCheckBox::toggled, restore, &QPushButton::setEnabled);
    // Cancel answers false explicitly. doRestoreBackup() treats this the same as a dialog that
    // closed with no answer.
    QObject::connect(cancel, &QPushButton::clicked, card, [card] { DialogRoute::pop(card, QVariant(false)); });
    QObject::connect(restore, &QPushButton::clicked, card, [card] { DialogRoute::pop(card, QVariant(true)); });
    actions->addWidget(cancel);
    actions->addWidget(restore);
    column->addLayout(actions);
    return card;
}

// The text is taken by value and copied again into the builder, so it does not depend on the
// caller's string while the dialog is open. The answer is ignored: the caller only learns that the
// dialog has closed.
QCoro::Task<void> showRestoreRefusal(QWidget *context, QString text) {
    DialogBuilder builder = [text](QWidget *parent) -> QWidget * {
        const ColorScheme scheme = maintenance::schemeFor(parent);
        [[maybe_unused]] auto [card, column, title] = makeDialogCard(
            parent, QStringLiteral("restoreRefusalDialog"), 360, 12,
            S::current().maint_restore_backup());
        column->addWidget(refusalLabel(text, card, "restoreRefusalText", scheme));
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *ok = new QPushButton(S::current().maint_ok(), card);
        ok->setObjectName(QStringLiteral("restoreRefusalOk"));
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, card, [card] { DialogRoute::pop(card, QVariant(true)); });
        actions->addWidget(ok);
        column->addLayout(actions);
        return card;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    (void)co_await showFixedDialog(context, builder, options);
}

// The dialog starts with the proposed folder and, after a refusal, the reason below the field. A
// proposal of "/a" edited to " /b " and accepted gives "/b"; Cancel gives none, even though the
// proposal is still stored.
QCoro::Task<std::optional<QString>> askRestoreFolder(QWidget *context, QString proposed, std::optional<QString> refusal,
                                                     std::function<QString(QWidget *, QString)> chooseFolder) {
    // Shared because the line edit goes away with the dialog, while the path is needed after the
    // await. Copies of the builder also point to this one string, so the accepted path is visible
    // here whichever copy ran.
    auto chosen = std::make_shared<QString>(proposed);
    DialogBuilder builder = [chosen, refusal, chooseFolder](QWidget *parent) -> QWidget * {
        const ColorScheme scheme = maintenance::schemeFor(parent);
        [[maybe_unused]] auto [card, column, title] = makeDialogCard(
            parent, QStringLiteral("restoreFolderDialog"), 420, 8,
            S::current().maint_restore_into_folder());
        column->addWidget(textLabel(S::current().maint_an_empty_folder_or_a(),
                                    card));
        auto *row = new QHBoxLayout;
        auto *field = new QLineEdit(*chosen, card);
        field->setObjectName(QStringLiteral("restoreFolderPath"));
        row->addWidget(field, 1);
        auto *choose = new QPushButton(S::current().maint_choose(), card);
        choose->setObjectName(QStringLiteral("restoreFolderChoose"));
        row->addWidget(choose);
        column->addLayout(row);
        if (refusal) {
            column->addWidget(refusalLabel(*refusal, card, "restoreFolderRefusal", scheme));
        }
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *cancel = new QPushButton(S::current().maint_cancel(), card);
        cancel->setObjectName(QStringLiteral("restoreFolderCancel"));
        auto *restore = new QPushButton(S::current().maint_restore(), card);
        restore->setObjectName(QStringLiteral("restoreFolderRestore"));
        restore->setDefault(true);
        // The text given to the field's constructor came before the connection below, so the first
        // state is computed here. Blanks alone count as no folder.
        restore->setEnabled(!field->text().trimmed().isEmpty());
        QObject::connect(field, &QLineEdit::textChanged, restore,
                         [restore](const QString &text) { restore->setEnabled(!text.trimmed().isEmpty()); });
        QObject::connect(choose, &QPushButton::clicked, card, [card, field, chooseFolder] {
            // Without a picker the button does nothing and the path can still be typed.
            if (!chooseFolder)
                return;
            const QString picked = chooseFolder(card, field->text().trimmed());
            // An empty result means the picker was cancelled and leaves the typed path as it was.
            // A picked folder goes through setText(), which also updates the Restore button.
            if (!picked.isEmpty())
                field->setText(picked);
        });
        QObject::connect(cancel, &QPushButton::clicked, card, [card] { DialogRoute::pop(card); });
        // Shared by the button and the Return key. Return in the field does not depend on the
        // button being enabled, so the empty check is made again here. The path has to be stored
        // before the dialog is popped, as the waiting coroutine reads it next.
        const auto accept = [card, field, chosen] {
            if (field->text().trimmed().isEmpty())
                return;
            *chosen = field->text().trimmed();
            DialogRoute::pop(card, QVariant(true));
        };
        QObject::connect(restore, &QPushButton::clicked, card, accept);
        QObject::connect(field, &QLineEdit::returnPressed, card, accept);
        actions->addWidget(cancel);
        actions->addWidget(restore);
        column->addLayout(actions);
        // Put off until the event loop runs again, when the builder has returned its card. The
        // field is the timer's context, so nothing happens if it has been deleted by then.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return card;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder, options);
    // No answer and a false answer both count as cancelled, and then the stored path must not be
    // used.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return *chosen;
}

// Two waits follow each other, first for the confirmation and then for the restore itself, and the
// section may be gone after either, so the same check follows both.
QCoro::Task<void> DataSection::doRestoreBackup(QWidget *context) {
    QPointer<DataSection> self(this);
    std::optional<QVariant> answer;
    try {
        DialogBuilder builder = [](QWidget *parent) { return buildRestoreConfirmation(parent); };
        answer = co_await showFixedDialog(context, builder);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultCenter] the restore confirmation failed: ") + errorMessage(e);
        // If the dialog itself fails, nothing is restored and the feedback line stays as it was;
        // only the log tells of it.
        co_return;
    }
    if (!self || m_state.disposed() || !answer || !answer->toBool())
        co_return;
    // Copied for the same reason as in backUpNow(): the inputs can be replaced while the restore
    // runs.
    const auto restore = m_inputs.onRestoreBackup;
    if (!restore)
        co_return;
    QString failure;
    bool failed = false;
    bool cancelled = false;
    try {
        co_await restore();
    } catch (const OperationCancelled &) {
        // Handlers are tried in order, so the cancellation has to be named ahead of the general
        // exception to be kept apart from a failure.
        cancelled = true;
    } catch (const std::exception &e) {
        failed = true;
        failure = errorMessage(e);
        // Logged right away, before the check below, so the failure is recorded even if the panel
        // has closed in the meantime.
        qWarning().noquote() << QStringLiteral("[VaultCenter] restore failed: ") + failure;
    }
    // A cancelled restore leaves here too, without a notification, so an earlier result stays on
    // display.
    if (!self || m_state.disposed() || cancelled)
        co_return;
    // The result goes to the repair feedback, a different field from the one backUpNow() writes,
    // so neither flow overwrites the other's message.
    if (failed)
        m_state.repairFeedback = InlineFeedback{
            true, S::current().maint_operation_failed() + failure};
    else
        m_state.repairFeedback = InlineFeedback{
            false, S::current().maint_backup_restored_successfully()};
    m_state.notify();
}

} // namespace zd
