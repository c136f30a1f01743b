// The conflict compare dialog: loading both versions of a note, the recommendation, the
// screen with its line differences, and the three actions.
#include "views/conflicts/conflict_compare_dialog.h"

#include "core/overlay/app_toast.h"
#include "core/sync/vault_sync_service.h"
#include "l10n/localization_scope.h"
#include "services/vault/encrypted_repo.h"
#include "theme/color_scheme.h"
#include "views/conflicts/conflict_widgets.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/diff_line_list.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/dialogs/history_viewer_dialog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

// Private use code points, which only mean something in the icon font; they are drawn through
// conflict_widgets::glyphLabel() and glyphIcon().
constexpr char32_t kCompareGlyph = 0xE915;
constexpr char32_t kComputerGlyph = 0xE30A;
constexpr char32_t kCloudGlyph = 0xE2BD;
constexpr char32_t kWarningGlyph = 0xE002;
constexpr char32_t kErrorGlyph = 0xE000;
constexpr char32_t kLockGlyph = 0xE897;
constexpr char32_t kBulbGlyph = 0xE0F0;
constexpr char32_t kInfoGlyph = 0xE88E;
constexpr char32_t kKeepGlyph = 0xE86C;

// Goes through the history viewer's formatter, so a size reads the same in both dialogs.
QString compareSizeText(qint64 bytes) { return history_viewer::sizeText(bytes); }

// Looks a member up without throwing: a value that is not an object, or an object without the key,
// gives null. The pointer leads into the given JSON and is good only while that lives unchanged.
const Json *compareMember(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

// ---------------------------------------------------------------- reading

namespace conflict_compare {

// Gives nothing for a missing path or a directory; the version's card then appears without its
// details line.
std::optional<ConflictFileStat> getFileStat(const QString &file) {
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return ConflictFileStat{info.lastModified(), info.size()};
}

// A missing or unreadable file gives nothing, while an empty file gives an empty text.
// buildDiffView() relies on the difference: it reports missing files only when both versions gave
// nothing.
std::optional<QString> readFileText(const QString &file) {
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bytes that are not valid UTF-8 become replacement characters instead of an error, so a file
    // that did not decrypt can still be shown as stored.
    const QString text = QString::fromUtf8(f.readAll());
    if (text.size() <= kMaxTextChars)
        return text;
    // The limit counts QString's 16-bit units, and the note about the cut comes on top of it. A
    // text of exactly the limit is returned whole.
    return text.left(kMaxTextChars) + QStringLiteral("\n\n... (") + S::current().conflicts_content_truncated() +
           QLatin1Char(')');
}

// Follows the first entry of "root" to its block: with root ["a", "b"] the title is
// doc.blocks.a.content.text. Each step checks the type, so a document of another shape gives no
// title rather than an exception.
std::optional<QString> extractTitle(const std::optional<Json> &document) {
    if (!document)
        return std::nullopt;
    const Json *doc = compareMember(*document, "doc");
    const Json *root = doc ? compareMember(*doc, "root") : nullptr;
    const Json *blocks = doc ? compareMember(*doc, "blocks") : nullptr;
    if (!root || !root->is_array() || root->empty() || !(*root)[0].is_string() || !blocks)
        return std::nullopt;
    const Json *block = compareMember(*blocks, (*root)[0].get_ref<const std::string &>().c_str());
    const Json *content = block ? compareMember(*block, "content") : nullptr;
    const Json *text = content ? compareMember(*content, "text") : nullptr;
    if (!text || !text->is_string())
        return std::nullopt;
    return QString::fromStdString(text->get<std::string>());
}

// Reads meta.updated_at, which the callers treat as milliseconds. A missing or non-numeric value
// gives nothing, and computeRecommendation() then leaves time out of its decision.
std::optional<qint64> extractUpdatedMs(const std::optional<Json> &document) {
    if (!document)
        return std::nullopt;
    const Json *meta = compareMember(*document, "meta");
    const Json *updated = meta ? compareMember(*meta, "updated_at") : nullptr;
    if (!updated || !updated->is_number())
        return std::nullopt;
    // Whole numbers are taken directly, so they do not pass through a double.
    if (updated->is_number_integer())
        return updated->get<qint64>();
    const double value = updated->get<double>();
    // Infinity and NaN have no integer value, and converting them would be undefined behaviour.
    if (!std::isfinite(value))
        return std::nullopt;
    return qint64(std::trunc(value));
}

// Counts the entries of "root" only, so blocks that appear just in "blocks" do not add to it.
// Without a document or a root array the count is 0, which computeRecommendation() reads as
// unknown.
int countBlocks(const std::optional<Json> &document) {
    if (!document)
        return 0;
    const Json *doc = compareMember(*document, "doc");
    const Json *root = doc ? compareMember(*doc, "root") : nullptr;
    return root && root->is_array() ? int(root->size()) : 0;
}

// Names at most two units and rounds down. Expects a duration that is not negative;
// computeRecommendation() passes the absolute gap.
QString humanDuration(qint64 ms) {
    const auto &t = S::current();
    const qint64 s = ms / 1000;
    if (s <= 59)
        return t.conflicts_duration_seconds(int(s));
    const qint64 m = ms / 60000;
    if (m <= 59)
        return t.conflicts_duration_minutes(int(m));
    const qint64 h = ms / 3600000;
    // The minutes left after the full hours: 3,723,000 ms is 62 minutes and 1 hour, so 2 minutes
    // remain.
    const qint64 r = m - 60 * h;
    if (h <= 23)
        return r == 0 ? t.conflicts_duration_hours(int(h)) : t.conflicts_duration_hours_minutes(int(h), int(r));
    const qint64 d = ms / 86400000;
    // The hours left after the full days: 90,000,000 ms is 25 hours and 1 day, so 1 hour remains.
    const qint64 q = h - 24 * d;
    return q == 0 ? t.conflicts_duration_days(int(d)) : t.conflicts_duration_days_hours(int(d), int(q));
}

// Tries three signs in order and stops at the first clear one: the time of the last change, the
// number of blocks, then the size of the text difference. Time and blocks come from the decrypted
// documents, so without these the answer has no side. The reason text is filled in for every
// outcome.
Recommendation computeRecommendation(const ConflictCompareDialogState &state) {
    const auto &t = S::current();
    const std::optional<qint64> localMs = extractUpdatedMs(state.localDoc);
    const std::optional<qint64> cloudMs = extractUpdatedMs(state.cloudDoc);
    const int localBlocks = countBlocks(state.localDoc);
    const int cloudBlocks = countBlocks(state.cloudDoc);
    const qint64 gap = localMs && cloudMs ? std::llabs(*localMs - *cloudMs) : 0;
    RecommendSide newer = RecommendSide::none;
    // Equal times count as the cloud side. With a gap of 0 that choice only matters in the last
    // step, for small differences.
    if (localMs && cloudMs)
        newer = *localMs > *cloudMs ? RecommendSide::local : RecommendSide::cloud;
    // The gap is cut to full seconds first, so 60,999 ms is still too close and 61,000 ms decides.
    if (newer != RecommendSide::none && gap / 1000 > 60) {
        const QString duration = humanDuration(gap);
        return {newer, newer == RecommendSide::local ? t.conflicts_local_newer(duration) : t.conflicts_cloud_newer(duration)};
    }
    // Both counts must be known, otherwise a version that could not be read would lose just for
    // counting 0.
    if (localBlocks > 0 && cloudBlocks > 0) {
        // One side needs at least 30 percent more blocks: 14 against 10 decides for it, 12 against
        // 10 goes on to the text.
        if (double(localBlocks) >= 1.3 * double(cloudBlocks))
            return {RecommendSide::local, t.conflicts_local_more_blocks(localBlocks, cloudBlocks)};
        if (double(cloudBlocks) >= 1.3 * double(localBlocks))
            return {RecommendSide::cloud, t.conflicts_cloud_more_blocks(cloudBlocks, localBlocks)};
    }
    // The texts go in with the same order and the same empty default as in buildDiffView(), so the
    // decision rests on the numbers the user sees there.
    const auto [added, removed] =
        computeDiffStats(computeLcsDiff(state.localText.value_or(QString()), state.cloudText.value_or(QString())));
    // Added and removed lines count together: two of each make 4 and still pass as a slight
    // difference, where the newer side is suggested. Five lines, or unknown times, leave the
    // choice to the user.
    if (newer != RecommendSide::none && added + removed < 5)
        return {newer, t.conflicts_differ_slightly()};
    return {RecommendSide::none, t.conflicts_differ_significantly()};
}

} // namespace conflict_compare

// ---------------------------------------------------------------- the dialog's state

ConflictCompareDialog::ConflictCompareDialog(sync::ConflictRecord record, ConflictVaultAccess access, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_access(std::move(access)) {
    setObjectName(QStringLiteral("conflictCompareDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    // This outer layout stays for the dialog's lifetime; rebuild() replaces the single body widget
    // in it.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(12);
    rebuild();
}

// The coroutines keep their own share of this flag, so they can still read it after a wait when
// the dialog itself is gone.
ConflictCompareDialog::~ConflictCompareDialog() { *m_alive = false; }

void ConflictCompareDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once, and only the first time starts the loading.
    if (std::exchange(m_started, true))
        return;
    runDetachedTask(loadContents(), QStringLiteral("[Conflicts] loading the compare dialog"));
}

// Judged by the name of the original note, not by that of the conflict copy, and applied to both
// files.
bool ConflictCompareDialog::isEncrypted() const { return m_record.originalPath.endsWith(QStringLiteral(".json.enc")); }

// Prefers the vault's title, then the one found in the loaded version, then the file name. Before
// the loading is done the second is still missing, so the heading can change with a later
// rebuild().
QString ConflictCompareDialog::displayTitle() const {
    const QString id = sync::conflictEntityId(m_record.originalPath);
    if (m_access.titleResolver) {
        const QString resolved = m_access.titleResolver(id).trimmed();
        // A resolver that hands back the id itself has no title to offer, so the next source is
        // tried.
        if (!resolved.isEmpty() && resolved != id)
            return resolved;
    }
    if (m_state.extractedTitle && !m_state.extractedTitle->trimmed().isEmpty())
        return m_state.extractedTitle->trimmed();
    // Cuts at both kinds of slash, as the path may come from another platform: "notes/ab.json"
    // gives "ab.json".
    return m_record.originalPath.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
}

// Goes from the spinner to the finished screen: it reads both files, works out the recommendation
// and rebuilds. After each wait the dialog may have been closed, so the flag is checked before any
// member is touched.
QCoro::Task<void> ConflictCompareDialog::loadContents() {
    const std::shared_ptr<bool> alive = m_alive;
    m_state.loading = true;
    m_state.error.reset();
    m_state.decryptFailed = false;
    rebuild();
    try {
        // In this dialog "local" is the conflict copy, and "cloud" is the file that now stands at
        // the note's own path. The copy's path is used as recorded, while the note's path is taken
        // relative to the vault.
        const QString localFile = m_record.conflictPath;
        const QString cloudFile = QDir(m_access.vaultPath).filePath(m_record.originalPath);
        m_state.entityId = sync::conflictEntityId(m_record.originalPath);
        m_state.localStat = conflict_compare::getFileStat(localFile);
        m_state.cloudStat = conflict_compare::getFileStat(cloudFile);
        if (isEncrypted()) {
            // The task gets a name before it is awaited, as in the other coroutines here, so the
            // co_await expression holds no temporary task.
            QCoro::Task<void> loading = loadEncryptedContents(localFile, cloudFile);
            co_await std::move(loading);
        } else {
            QCoro::Task<void> loading = loadPlaintextContents(localFile, cloudFile);
            co_await std::move(loading);
        }
        if (!*alive)
            co_return;
        // While the note's own password is missing there are no contents to compare, so no side is
        // suggested.
        if (!m_state.needsNotePassword)
            m_state.recommendation = conflict_compare::computeRecommendation(m_state);
        m_state.loading = false;
        rebuild();
    } catch (const std::exception &e) {
        // The log line needs nothing from the dialog, so it can come before the check of the flag.
        qWarning().noquote() << QStringLiteral("[Conflicts] loading the versions failed: ") + errorMessage(e);
        if (!*alive)
            co_return;
        m_state.error = errorMessage(e);
        m_state.loading = false;
        rebuild();
    }
}

// Serves notes stored as plain text and also encrypted ones that could not be decrypted. The paths
// are taken by value, because a coroutine may outlive references to its caller's variables.
QCoro::Task<void> ConflictCompareDialog::loadPlaintextContents(QString localFile, QString cloudFile) {
    m_state.localText = conflict_compare::readFileText(localFile);
    m_state.cloudText = conflict_compare::readFileText(cloudFile);
    if (m_state.localText) {
        // A first line "# Plan" gives the title "Plan". Only this device's version is asked, and a
        // line without "# " leaves the title unset.
        const QString firstLine = m_state.localText->section(QLatin1Char('\n'), 0, 0);
        if (firstLine.startsWith(QStringLiteral("# ")))
            m_state.extractedTitle = firstLine.mid(2).trimmed();
    }
    // Nothing here waits; this statement is what makes the function a coroutine, so its caller can
    // await it like the encrypted one.
    co_return;
}

// Ends in one of three ways: the decrypted texts are in the state, needsNotePassword is set, or
// both files are read again as plain text. The last is only noted in fallBack at first, because
// co_await is not allowed inside a catch block.
QCoro::Task<void> ConflictCompareDialog::loadEncryptedContents(QString localFile, QString cloudFile) {
    const std::shared_ptr<bool> alive = m_alive;
    bool fallBack = false;
    try {
        // With no repository or a locked one nothing can be decrypted, so the stored content is
        // shown with a warning.
        if (!m_access.repo || !m_access.repo->isUnlocked()) {
            fallBack = true;
        } else {
            const QString id = m_state.entityId.value_or(QString());
            QCoro::Task<bool> asking = conflict_versions::notePasswordMissing(m_access, id);
            const bool locked = co_await std::move(asking);
            if (!*alive)
                co_return;
            // The password message replaces the comparison here, and no fallback follows.
            // loadContents() continues after this return and skips the recommendation.
            if (locked) {
                m_state.needsNotePassword = true;
                m_state.loading = false;
                rebuild();
                co_return;
            }
            QCoro::Task<std::optional<Json>> readingLocal = conflict_versions::decryptVersion(m_access, id, localFile);
            std::optional<Json> local = co_await std::move(readingLocal);
            QCoro::Task<std::optional<Json>> readingCloud = conflict_versions::decryptVersion(m_access, id, cloudFile);
            std::optional<Json> cloud = co_await std::move(readingCloud);
            if (!*alive)
                co_return;
            // One readable version is enough to go on, and the other gets a marker text in its
            // place. Only when both fail is the stored content shown.
            if (!local && !cloud) {
                fallBack = true;
            } else {
                m_state.localDoc = std::move(local);
                m_state.cloudDoc = std::move(cloud);
                // These two markers are not translated.
                m_state.localText = m_state.localDoc ? extractTextFromDraft(*m_state.localDoc, true)
                                                     : QStringLiteral("[Cannot decrypt local file]");
                m_state.cloudText = m_state.cloudDoc ? extractTextFromDraft(*m_state.cloudDoc, true)
                                                     : QStringLiteral("[Cannot decrypt cloud file]");
                // The title comes from this device's version, or from the other one when only that
                // could be read.
                m_state.extractedTitle = conflict_compare::extractTitle(m_state.localDoc ? m_state.localDoc : m_state.cloudDoc);
            }
        }
    } catch (const std::exception &e) {
        // Only a local variable is set here, since the dialog may already be gone when the
        // exception arrives.
        qWarning().noquote() << QStringLiteral("[Conflicts] the versions do not decrypt, shown as stored: ") + errorMessage(e);
        fallBack = true;
    }
    if (!*alive || !fallBack)
        co_return;
    m_state.decryptFailed = true;
    // The exception may have come after the documents were stored. Clearing them keeps the
    // recommendation and the history from using documents that no longer belong to the texts on
    // screen.
    m_state.localDoc.reset();
    m_state.cloudDoc.reset();
    QCoro::Task<void> plain = loadPlaintextContents(localFile, cloudFile);
    co_await std::move(plain);
}

// Does nothing without a decrypted document, so plain text notes and versions that did not decrypt
// add no history entry from here.
QCoro::Task<void> ConflictCompareDialog::saveHistorySnapshot(std::optional<Json> document) {
    if (!document || !m_state.entityId)
        co_return;
    // An exception from the save passes on to the caller's catch block, so the conflict stays
    // unresolved in that case.
    QCoro::Task<bool> saving = conflict_versions::saveVersionToHistory(m_access, *m_state.entityId, std::move(*document));
    (void)co_await std::move(saving);
}

void ConflictCompareDialog::showFailure(const QString &text) {
    AppToast::instance().show(S::current().conflicts_error(text));
}

// Leaves the note's file as it is and gives up the conflict copy, after asking the user. The
// contents of that copy are offered to the history before the conflict is marked as resolved.
QCoro::Task<void> ConflictCompareDialog::useCloud() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    FixedConfirmTexts texts;
    texts.title = t.conflicts_keep_current_title();
    texts.text = t.conflicts_keep_current_message(displayTitle());
    texts.no = t.conflicts_cancel();
    texts.yes = t.conflicts_confirm();
    texts.objectName = QStringLiteral("conflictKeepCurrentConfirm");
    texts.maxWidth = 560;
    QCoro::Task<bool> asking = askFixedConfirm(this, texts);
    const bool confirmed = co_await std::move(asking);
    // The dialog can be closed while the question is open, so the flag is checked before the
    // answer.
    if (!*alive || !confirmed)
        co_return;
    try {
        // What this device wrote leaves the note: it goes into the history first.
        QCoro::Task<void> keeping = saveHistorySnapshot(m_state.localDoc);
        co_await std::move(keeping);
        // Thrown rather than returned, so a missing sync service reaches the user through the same
        // message as other failures.
        if (!m_access.sync)
            throw StateError(t.conflicts_none());
        m_access.sync->resolveConflict(m_record.conflictPath, QStringLiteral("discarded_copy"));
        // The signal closes the dialog through showConflictCompareDialog(), where true means the
        // conflict was settled.
        if (*alive)
            emit closeRequested(true);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] keeping the current content failed: ") + errorMessage(e);
        if (*alive)
            showFailure(errorMessage(e));
    }
}

// Makes this device's version the note's content. Unlike useCloud() it asks no question first. The
// checks come before the history save, so a switch that cannot happen leaves no entry behind.
QCoro::Task<void> ConflictCompareDialog::keepLocal() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto &t = S::current();
    try {
        if (!m_access.sync)
            throw StateError(t.conflicts_none());
        // Without the copy the switch would change nothing and still look done.
        if (!QFileInfo::exists(m_record.conflictPath))
            throw IoError(t.conflicts_file_not_found());
        QCoro::Task<void> settling = conflict_versions::settleEdits(m_access);
        co_await std::move(settling);
        // The other device's version leaves the note: it goes into the history first (its
        // file also stays beside the note as the ".before_conflict_resolve" backup).
        QCoro::Task<void> keeping = saveHistorySnapshot(m_state.cloudDoc);
        co_await std::move(keeping);
        // Comes after the history save, because this call replaces the content that was just
        // saved.
        QCoro::Task<void> switching = m_access.sync->useConflictVersion(m_record.conflictPath);
        co_await std::move(switching);
        if (*alive)
            emit closeRequested(true);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] switching to this device's version failed: ") + errorMessage(e);
        // On failure the dialog stays open, so the user can try again or choose the other version.
        if (*alive)
            showFailure(errorMessage(e));
    }
}

// Runs the same path as the matching button, so a suggestion for the cloud side still asks for
// confirmation. Without a suggested side it does nothing; the button for it is not built then.
QCoro::Task<void> ConflictCompareDialog::applyRecommendation() {
    if (!m_state.recommendation)
        co_return;
    if (m_state.recommendation->side == RecommendSide::local) {
        QCoro::Task<void> switching = keepLocal();
        co_await std::move(switching);
    } else if (m_state.recommendation->side == RecommendSide::cloud) {
        QCoro::Task<void> keeping = useCloud();
        co_await std::move(keeping);
    }
}

// ---------------------------------------------------------------- the screen

bool ConflictCompareDialog::narrow() const {
    // Measures the window the dialog is shown in, through its parent, and not the dialog itself.
    // Without a parent the wide layout is used.
    const QWidget *top = parentWidget() ? parentWidget()->window() : nullptr;
    return top && top->width() < kNarrowBelow;
}

// Throws the whole body away and builds it from m_state, so a change to the state shows up only
// after a call to this. The builder methods below only read the state, apart from m_diff.
void ConflictCompareDialog::rebuild() {
    const ColorScheme scheme = brandScheme(parentWidget() ? parentWidget() : this);
    setStyleSheet(QStringLiteral("#conflictCompareDialog { background: %1; border-radius: %2px; }")
                      .arg(cssColor(scheme.surface))
                      .arg(narrow() ? 0 : 16));
    if (m_body) {
        m_layout->removeWidget(m_body);
        // deleteLater() waits for the event loop. Hiding the old body keeps it from being drawn
        // along with the new one until then.
        m_body->hide();
        m_body->deleteLater();
    }
    // Must be set before the build methods run, since they make their widgets as children of it.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(conflict_widgets::glyphLabel(kCompareGlyph, 22, scheme.primary, m_body));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(conflict_widgets::textLabel(S::current().conflicts_compare_caption(), 12, colorWithOpacity(scheme.onSurface, 0.55), m_body));
    auto *title = conflict_widgets::textLabel(displayTitle(), 15, scheme.onSurface, m_body, QFont::DemiBold);
    title->setObjectName(QStringLiteral("conflictCompareTitle"));
    titles->addWidget(title);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The content box's size follows the state and the window.
    const QWidget *top = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a parent window a size of 1000 by 800 is assumed.
    const int windowWidth = top ? top->width() : 1000;
    const int windowHeight = top ? top->height() : 800;
    const int width = narrow() ? windowWidth : 900;
    // The password message needs far less room than a comparison. In a narrow window the height is
    // 60 percent of the window: 420 of 700.
    const int height = m_state.needsNotePassword ? 260 : (narrow() ? int(windowHeight * 0.6) : 550);
    QWidget *content = buildContent(scheme);
    content->setObjectName(QStringLiteral("conflictCompareContent"));
    content->setMaximumSize(width, height);
    // The minimum leaves room around the box but never exceeds the maximum. In a wide layout at
    // 1000 by 800 the width lies between 880 and 900, and the height is 550 both ways.
    content->setMinimumSize(std::min(width, std::max(200, windowWidth - 120)), std::min(height, std::max(160, windowHeight - 220)));
    column->addWidget(content, 1);
    column->addWidget(buildActionButtons(scheme));
    m_layout->addWidget(m_body);
    // Shown now, not on the layout's next round: a rebuild's widgets are there at once.
    m_body->show();
    adjustSize();
}

// Picks one of four screens, and the order matters: loading hides everything else, an error comes
// before the password message, and only after these is the comparison built.
QWidget *ConflictCompareDialog::buildContent(const ColorScheme &scheme) {
    auto *box = new QWidget(m_body);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_state.loading) {
        conflict_widgets::addCentredSpinner(column, box, QStringLiteral("conflictCompareSpinner"));
        return box;
    }
    if (m_state.error) {
        conflict_widgets::addCentredMessage(column, box, kErrorGlyph, 48, *m_state.error, scheme.error,
                                            QStringLiteral("conflictCompareError"));
        column->addStretch(1);
        return box;
    }
    if (m_state.needsNotePassword) {
        // The cards need no password, as the dates and sizes come from the files themselves.
        column->addWidget(buildMetaRow(scheme));
        column->addStretch(1);
        column->addWidget(conflict_widgets::glyphLabel(kLockGlyph, 40, colorWithOpacity(scheme.onSurface, 0.35), box), 0, Qt::AlignHCenter);
        auto *heading = conflict_widgets::textLabel(S::current().conflicts_note_password_title(), 14, scheme.onSurface, box, QFont::DemiBold);
        heading->setObjectName(QStringLiteral("conflictCompareNotePassword"));
        heading->setAlignment(Qt::AlignCenter);
        column->addWidget(heading);
        auto *text = conflict_widgets::textLabel(S::current().conflicts_note_password_text(), 12, scheme.onSurfaceVariant, box);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        return box;
    }
    // The comparison is still built below the warning, now from the stored content.
    if (m_state.decryptFailed) {
        const QColor warnTint = colorWithOpacity(StatusColor::warningBase(scheme), 0.12);
        // The banner's tint is translucent. Blending it over the surface gives the colour the text
        // is really seen against, and the ink is chosen for that.
        const QColor warnTintBg = alphaBlend(warnTint, scheme.surface);
        auto *banner = new QWidget(box);
        banner->setObjectName(QStringLiteral("conflictCompareDecryptWarning"));
        banner->setAttribute(Qt::WA_StyledBackground, true);
        banner->setStyleSheet(QStringLiteral("#conflictCompareDecryptWarning { background: %1; border-radius: 6px; }")
                                  .arg(cssColor(warnTint)));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(10, 6, 10, 6);
        row->addWidget(conflict_widgets::glyphLabel(kWarningGlyph, 16, StatusColor::warning(scheme, warnTintBg, 3.0), banner));
        row->addWidget(conflict_widgets::textLabel(S::current().conflicts_cannot_decrypt(), 12, StatusColor::warning(scheme, warnTintBg), banner), 1);
        column->addWidget(banner);
        column->addSpacing(8);
    }
    column->addWidget(buildMetaRow(scheme));
    if (m_state.recommendation) {
        column->addSpacing(8);
        column->addWidget(buildRecommendationReason(scheme));
    }
    column->addSpacing(12);
    column->addWidget(buildDiffView(scheme), 1);
    return box;
}

QWidget *ConflictCompareDialog::buildMetaRow(const ColorScheme &scheme) {
    // Made as a child of the body; adding it to the layout of another widget moves it under that
    // widget.
    auto *row = new QWidget(m_body);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // With no recommendation, or one without a side, neither card is marked.
    const RecommendSide side = m_state.recommendation ? m_state.recommendation->side : RecommendSide::none;
    h->addWidget(buildMetaCard(scheme, true, side == RecommendSide::local, m_state.localStat), 1);
    h->addWidget(buildMetaCard(scheme, false, side == RecommendSide::cloud, m_state.cloudStat), 1);
    return row;
}

QWidget *ConflictCompareDialog::buildMetaCard(const ColorScheme &scheme, bool local, bool recommended,
                                              const std::optional<ConflictFileStat> &stat) {
    const QColor colour = local ? colorWithOpacity(scheme.onSurface, 0.55) : scheme.primary;
    auto *card = new QWidget(m_body);
    const QString name = local ? QStringLiteral("conflictCompareLocalCard") : QStringLiteral("conflictCompareCloudCard");
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // Carries the mark as a property too, so it can be read without looking at the border.
    card->setProperty("recommended", recommended);
    // The selector uses the card's own object name, so the border does not spread to the labels
    // inside. The arg() calls fill the lowest free place markers first, so their order has to
    // follow the numbers.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 8px; }")
                            .arg(name, cssColor(colorWithOpacity(colour, 0.05)))
                            .arg(recommended ? 2 : 1)
                            .arg(cssColor(recommended ? scheme.primary : colorWithOpacity(colour, 0.3))));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(conflict_widgets::glyphLabel(local ? kComputerGlyph : kCloudGlyph, 16, colour, card));
    auto *label = conflict_widgets::textLabel(local ? S::current().conflicts_this_device() : S::current().conflicts_other_device(), 13,
                              colour, card, QFont::DemiBold);
    label->setObjectName(name + QStringLiteral("Label"));
    first->addWidget(label, 1);
    if (recommended) {
        auto *badge = conflict_widgets::textLabel(S::current().conflicts_recommended(), 10, scheme.onPrimary, card, QFont::DemiBold);
        badge->setObjectName(QStringLiteral("conflictCompareRecommendedBadge"));
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
                                 .arg(cssColor(scheme.onPrimary), cssColor(scheme.primary)));
        first->addWidget(badge);
    }
    column->addLayout(first);
    // Without file details the card keeps its heading and just lacks this line.
    if (stat) {
        auto *details = conflict_widgets::textLabel(dateTimeText(stat->modified) + QStringLiteral("  ·  ") + compareSizeText(stat->size), 11,
                                    colorWithOpacity(scheme.onSurface, 0.5), card);
        details->setObjectName(name + QStringLiteral("Details"));
        column->addWidget(details);
    }
    return card;
}

// Reads the recommendation without a check, so it may be called only when there is one, as
// buildContent() makes sure.
QWidget *ConflictCompareDialog::buildRecommendationReason(const ColorScheme &scheme) {
    // A recommendation without a side still has a reason to show; it then gets neutral colours and
    // the information glyph.
    const bool suggests = m_state.recommendation->side != RecommendSide::none;
    auto *row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("conflictCompareReason"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setProperty("suggests", suggests);
    const QColor fill = suggests ? colorWithOpacity(scheme.primary, 0.06) : colorWithOpacity(scheme.onSurface, 0.05);
    row->setStyleSheet(QStringLiteral("#conflictCompareReason { background: %1; border-radius: 6px; }").arg(cssColor(fill)));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(6);
    h->addWidget(conflict_widgets::glyphLabel(suggests ? kBulbGlyph : kInfoGlyph, 14,
                              suggests ? scheme.primary : colorWithOpacity(scheme.onSurface, 0.6), row));
    auto *text = conflict_widgets::textLabel(m_state.recommendation->reason, 12,
                             suggests ? scheme.primary : colorWithOpacity(scheme.onSurface, 0.7), row,
                             suggests ? QFont::Medium : QFont::Normal);
    text->setObjectName(QStringLiteral("conflictCompareReasonText"));
    text->setWordWrap(true);
    h->addWidget(text, 1);
    return row;
}

// Compares the two texts line by line and shows the counts above the list. Returns a plain message
// instead when both files gave no text.
QWidget *ConflictCompareDialog::buildDiffView(const ColorScheme &scheme) {
    // Cleared before the early return, so no lines of an earlier build remain when both files are
    // missing.
    m_diff.clear();
    if (!m_state.localText && !m_state.cloudText) {
        auto *missing = conflict_widgets::textLabel(S::current().conflicts_file_not_found(), 13, colorWithOpacity(scheme.onSurface, 0.5), m_body);
        missing->setObjectName(QStringLiteral("conflictCompareFileNotFound"));
        missing->setAlignment(Qt::AlignCenter);
        return missing;
    }
    // The shared line diff keeps memory linear in the line counts, so long notes stay cheap.
    m_diff = computeLcsDiff(m_state.localText.value_or(QString()), m_state.cloudText.value_or(QString()));
    // The counts cover the whole comparison and decide below whether there is a list at all.
    const auto [added, removed] = computeDiffStats(m_diff);
    const QColor addTint = colorWithOpacity(StatusColor::successBase(scheme), 0.12);
    const QColor delTint = colorWithOpacity(scheme.error, 0.12);
    const QColor addInk = StatusColor::success(scheme, addTintBg(scheme));
    const QColor delInk = StatusColor::danger(scheme, delTintBg(scheme));

    auto *frame = new QWidget(m_body);
    frame->setObjectName(QStringLiteral("conflictCompareDiff"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    frame->setStyleSheet(QStringLiteral("#conflictCompareDiff { border: 1px solid %1; border-radius: 8px; }").arg(cssColor(scheme.outline)));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(conflict_widgets::glyphLabel(kCompareGlyph, 16, scheme.onSurfaceVariant, frame));
    head->addWidget(conflict_widgets::textLabel(S::current().conflicts_differences(), 13, scheme.onSurfaceVariant, frame, QFont::DemiBold));
    head->addStretch(1);
    // Both counters share this shape and differ only in ink, fill and object name.
    const auto chip = [frame](const QString &text, const QColor &ink, const QColor &fill, const QString &name) {
        auto *l = conflict_widgets::textLabel(text, 12, ink, frame, QFont::DemiBold);
        l->setObjectName(name);
        l->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 8px;")
                             .arg(cssColor(ink), cssColor(fill)));
        return l;
    };
    head->addWidget(chip(QStringLiteral("+") + QString::number(added), addInk, addTint, QStringLiteral("conflictCompareDiffAdded")));
    head->addSpacing(6);
    head->addWidget(chip(QStringLiteral("-") + QString::number(removed), delInk, delTint, QStringLiteral("conflictCompareDiffRemoved")));
    column->addLayout(head);

    // With nothing added or removed, a short message takes the place of the line list; the
    // counters above it then show zero.
    if (added == 0 && removed == 0) {
        auto *same = conflict_widgets::textLabel(S::current().conflicts_identical(), 13, scheme.onSurfaceVariant, frame);
        same->setObjectName(QStringLiteral("conflictCompareIdentical"));
        same->setAlignment(Qt::AlignCenter);
        column->addWidget(same, 1);
        return frame;
    }
    auto *list = makeDiffLineList(m_diff, {addTint, addInk, delTint, delInk, colorWithOpacity(scheme.onSurface, 0.7)}, frame);
    list->setObjectName(QStringLiteral("conflictCompareDiffLines"));
    column->addWidget(list, 1);
    return frame;
}

// Builds the row so that just one button is filled: "apply" when a side is suggested, otherwise
// the one that keeps the current content. The actions are off while loading, but cancelling stays
// possible.
QWidget *ConflictCompareDialog::buildActionButtons(const ColorScheme &scheme) {
    const auto &t = S::current();
    auto *row = new QWidget(m_body);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addStretch(1);
    // A recommendation may exist without a side, and then there is nothing to apply.
    const bool recommended = m_state.recommendation && m_state.recommendation->side != RecommendSide::none;
    const QString filled = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 6px 14px; }"
                                          "QPushButton:disabled { background: %3; }")
                               .arg(cssColor(scheme.primary), cssColor(scheme.onPrimary),
                                    cssColor(colorWithOpacity(scheme.onSurface, 0.12)));
    const QString outlined = QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 6px; padding: 6px 14px; }")
                                 .arg(cssColor(scheme.primary), cssColor(scheme.outline));

    auto *cancel = new QPushButton(t.conflicts_cancel(), row);
    cancel->setObjectName(QStringLiteral("conflictCompareCancel"));
    cancel->setFlat(true);
    // False reports that the conflict is still open.
    connect(cancel, &QPushButton::clicked, this, [this] { emit closeRequested(false); });
    h->addWidget(cancel);

    auto *local = new QPushButton(conflict_widgets::glyphIcon(kComputerGlyph, scheme.primary), t.conflicts_switch_to_this(), row);
    local->setObjectName(QStringLiteral("conflictCompareKeepLocal"));
    local->setStyleSheet(outlined);
    local->setEnabled(!m_state.loading);
    // The click only starts the coroutine and returns at once. A further rebuild() may delete this
    // button while the action runs, since the task belongs to the dialog and not to the button.
    connect(local, &QPushButton::clicked, this,
            [this] { runDetachedTask(keepLocal(), QStringLiteral("[Conflicts] switching to this device's version")); });
    h->addWidget(local);

    // The icon is painted in a fixed colour, so it has to change together with the button's style.
    auto *cloud = new QPushButton(conflict_widgets::glyphIcon(kKeepGlyph, recommended ? scheme.primary : scheme.onPrimary),
                                  t.conflicts_keep_current(), row);
    cloud->setObjectName(QStringLiteral("conflictCompareUseCloud"));
    cloud->setProperty("filled", !recommended);
    cloud->setStyleSheet(recommended ? outlined : filled);
    cloud->setEnabled(!m_state.loading);
    connect(cloud, &QPushButton::clicked, this,
            [this] { runDetachedTask(useCloud(), QStringLiteral("[Conflicts] keeping the current content")); });
    h->addWidget(cloud);

    if (recommended) {
        auto *apply = new QPushButton(t.conflicts_apply_recommendation(), row);
        apply->setObjectName(QStringLiteral("conflictCompareApply"));
        apply->setStyleSheet(filled);
        apply->setEnabled(!m_state.loading);
        connect(apply, &QPushButton::clicked, this,
                [this] { runDetachedTask(applyRecommendation(), QStringLiteral("[Conflicts] applying the recommendation")); });
        h->addWidget(apply);
    }
    return row;
}

// Gives true when the conflict was settled, false when the user cancelled, and nothing when the
// dialog closed without an answer. A caller should keep the last two apart only if it needs to.
QCoro::Task<std::optional<bool>> showConflictCompareDialog(QWidget *context, sync::ConflictRecord record,
                                                           ConflictVaultAccess access) {
    // The builder holds its own copies of the record and the access, so each call of it can make a
    // complete dialog.
    const DialogBuilder builder = [record, access](QWidget *parent) -> QWidget * {
        auto *dialog = new ConflictCompareDialog(record, access, parent);
        // Turns the dialog's signal into the route's result. The dialog is also the context
        // object, so the connection ends with it.
        QObject::connect(dialog, &ConflictCompareDialog::closeRequested, dialog,
                         [dialog](bool resolved) { DialogRoute::pop(dialog, QVariant(resolved)); });
        return dialog;
    };
    QCoro::Task<std::optional<QVariant>> showing = showMovableDialog(context, builder);
    const std::optional<QVariant> value = co_await std::move(showing);
    // A route may end without a value or with an invalid one; toBool() would turn the latter into
    // false, which means cancelled.
    if (!value || !value->isValid())
        co_return std::nullopt;
    co_return value->toBool();
}

} // namespace zd
