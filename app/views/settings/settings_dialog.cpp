/*
 * Runs the settings dialog: its working copy of the settings, its navigation and the view around
 * the current page. SettingsDialogState owns the copy; apply() stores a change, emits changed,
 * tells the host and queues the AI keys for the keychain. SettingsDialog answers changed by
 * refreshing the page, or by rebuild() when the set of entries differs, and navigationChanged by
 * rebuild(). Pages come from a registry of builders that must be filled before the first rebuild.
 * On the way out the page is flushed before the state is disposed, and coroutines still waiting
 * test the disposed flag before they touch the state.
 */
#include "views/settings/settings_dialog.h"

#include "core/ai/ai_secret_storage.h"
#include "core/sync/connection_profiles.h"
#include "l10n/localization_scope.h"
#include "services/agent_api/agent_api_config.h"
#include "theme/rail_width.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/settings_views.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

// The label is a pointer to a method of the localizations and not a text, so it is looked up at
// each use and follows a change of language.
struct SectionInfo {
    SettingsSection section;
    const char *id;
    QString (AppLocalizations::*label)() const;
    char32_t icon;
};

using L = AppLocalizations;
// The order here is the order of the entries in the rail and the phone list. The ids serve to open
// the dialog at a section and become part of object names, so renaming one affects both; the first
// row is also what infoOf() falls back to.
const SectionInfo kSections[] = {
    {SettingsSection::security, "security", &L::settings_section_security, 0xE32A},
    {SettingsSection::notifications, "notifications", &L::settings_notification_section, 0xE7F4},
    {SettingsSection::backup, "backup", &L::setdlg_section_backup, 0xE1DB},
    {SettingsSection::history, "history", &L::settings_section_history, 0xE889},
    {SettingsSection::sync, "sync", &L::setdlg_section_sync_transfer, 0xE627},
    {SettingsSection::editor, "editor", &L::settings_section_editor, 0xE3C9},
    {SettingsSection::appearance, "appearance", &L::settings_section_appearance, 0xE40A},
    {SettingsSection::noteKind, "noteKind", &L::setdlg_section_note_kinds, 0xE8F3},
    {SettingsSection::extensions, "extensions", &L::settings_section_extensions, 0xE87B},
    {SettingsSection::aiSettings, "aiSettings", &L::setdlg_section_ai, 0xE8B8},
    {SettingsSection::tagCenter, "tagCenter", &L::setdlg_section_tag_center, 0xE892},
    {SettingsSection::helpAndInfo, "helpAndInfo", &L::tooltip_help, 0xE887},
};

// A section without a row yields the first row instead of an invalid reference.
const SectionInfo &infoOf(SettingsSection section) {
    for (const SectionInfo &info : kSections)
        if (info.section == section)
            return info;
    return kSections[0];
}

QString settingsWord() {
    if (S::hasCurrent())
        return S::current().settings_title();
    return QStringLiteral("Settings");
}

QToolButton *iconButton(char32_t glyph, const QString &tooltip, const QString &name, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setText(MaterialIcons::text(glyph));
    // The glyph is a character of the icon font and unreadable in another one, so the font must go
    // with the text; the tooltip says in words what the button does.
    b->setFont(MaterialIcons::font(22));
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The help section's page: one card of entries into the guide, the shortcuts and the about box.
class HelpSectionPage : public SettingsPage {
public:
    // Leaves an empty column, which SettingsDialog::buildContent() fills through layout(); it has
    // to stay a QVBoxLayout for the cast made there.
    HelpSectionPage(SettingsDialogState &state, QWidget *parent) : SettingsPage(state, parent) {
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
    }
};

} // namespace

QString settingsSectionId(SettingsSection section) { return QString::fromLatin1(infoOf(section).id); }

// The match is exact and case-sensitive. An unknown id gives nullopt, which lets the callers tell
// it from a real section.
std::optional<SettingsSection> settingsSectionFromId(const QString &id) {
    for (const SectionInfo &info : kSections)
        if (id == QLatin1String(info.id))
            return info.section;
    return std::nullopt;
}

QString settingsSectionLabel(SettingsSection section) {
    const SectionInfo &info = infoOf(section);
    return (S::current().*info.label)();
}

std::map<SettingsSection, SettingsPageBuilder> &settingsPageBuilders() {
    // Created at the first call, so registration does not depend on the order in which static
    // objects are set up. The caller gets the map itself and can add or replace builders.
    static std::map<SettingsSection, SettingsPageBuilder> builders;
    return builders;
}

void registerDefaultSettingsPages(); // settings_pages.cpp

SettingsPage::SettingsPage(SettingsDialogState &state, QWidget *parent) : QWidget(parent), m_state(state) {}

// Measures in demi-bold, the weight a selected entry has in the rail, so that selecting an entry
// does not need more room than was measured.
double settingsNavRailWidth(const QStringList &labels, double textScale) {
    QFont style = QApplication::font();
    style.setPointSizeF(13);
    style.setWeight(QFont::DemiBold);
    return navRailWidthForLabels(labels, textScale, style, 72, 240, 160);
}

// ---- state ----------------------------------------------------------------------------

SettingsDialogState::SettingsDialogState(std::shared_ptr<const SettingsDialogInputs> inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_secrets(&KeyedSecretWriter::instance()) {}

SettingsDialogState::~SettingsDialogState() = default;

SettingsSection SettingsDialogState::resolveInitialSection(const std::optional<QString> &id) {
    if (!id)
        return SettingsSection::security;
    return settingsSectionFromId(*id).value_or(SettingsSection::security);
}

// The copy of the settings comes first because the lines below read it. The two keychain tasks
// come last: a QCoro task starts running at once, up to its first suspension, and
// refreshSyncPwdFlag() reads `s` in that stretch.
void SettingsDialogState::initState() {
    s = m_inputs->settings;
    embModelLastNotified = s.aiEmbeddingModel.trimmed();
    currentSection = resolveInitialSection(m_inputs->initialSection);
    // A known id opens its page directly on a phone. With no id or an unknown one the phone shows
    // the section list, although currentSection has already fallen back to security.
    mobileSectionOpen = m_inputs->initialSection && settingsSectionFromId(*m_inputs->initialSection).has_value();
    agentAppliedPort = s.aiAgentApiPort;
    agentAppliedToken = s.aiAgentApiToken;
    // The retention fields edit these texts, which can for a while hold something that is not a
    // valid number; the numbers in `s` change only with a valid one.
    backupKeepDaysText = QString::number(s.backupKeepDays);
    backupMaxCountText = QString::number(s.backupMaxCount);
    modePrefLocal = ThemeModePref::normalize(m_inputs->themeModePref);
    followTintLocal = m_inputs->followEditorTint;
    seedLocal = m_inputs->seedColor;
    runDetachedTask(refreshSyncPwdFlag(), QStringLiteral("[Settings] saved password flag"));
    runDetachedTask(loadAgentApiTokenFromKeychain(), QStringLiteral("[Settings] agent API token"));
}

// Computed afresh from the working copy at each call, so switching developer mode adds or removes
// its two sections. Help has an entry only when the host asks for the narrow layout.
std::vector<SettingsNavItem> SettingsDialogState::navItems() const {
    std::vector<SettingsNavItem> out;
    for (const SectionInfo &info : kSections) {
        if ((info.section == SettingsSection::noteKind || info.section == SettingsSection::extensions) &&
            !s.devModeEnabled)
            continue;
        if (info.section == SettingsSection::helpAndInfo && !m_inputs->narrowLayout)
            continue;
        out.push_back({info.icon, info.section, settingsSectionLabel(info.section)});
    }
    return out;
}

// Falls back to the dialog's title when the current section has no entry, for example the note
// types page after developer mode was switched off.
QString SettingsDialogState::currentSectionLabel() const {
    for (const SettingsNavItem &item : navItems())
        if (item.section == currentSection)
            return item.label;
    return S::current().settings_title();
}

// On a phone the header already shows the open section's name, so the page leaves its own heading
// out.
bool SettingsDialogState::hideSectionTitleOnMobile() const { return mobileSectionOpen && phoneWidth; }

// Changes the copy and refreshes the page without telling the host or queueing keychain writes,
// for values that were loaded and not edited.
void SettingsDialogState::replaceWorkingCopy(const AppSettings &next) {
    s = next;
    emit changed();
}

// The one way for an edit to reach the host. The copy is stored before the signal, since the pages
// read `s` when they refresh, and the host is told after it.
void SettingsDialogState::apply(const AppSettings &next) {
    s = next;
    emit changed();
    // Read before the host is called, because the host may switch the language within that call.
    const QString languageBefore = S::current().localeName;
    m_inputs->onSettingsChanged(next);
    // The host took a new interface language into force: every text of the dialog is built
    // again in it.
    if (S::current().localeName != languageBefore)
        emit navigationChanged();
    // The provider keys, each on its own keychain lane: a newer value replaces a write that
    // has not started, so the last change is the one that stays.
    const struct {
        AiSecretSlot slot;
        QString value;
    } keys[] = {{AiSecretSlot::primary, next.aiApiKey},
                {AiSecretSlot::backup, next.aiBackupApiKey},
                {AiSecretSlot::embedding, next.aiEmbeddingApiKey}};
    // All three lanes are submitted on every apply(), whichever setting changed. Slot and value
    // are copied into the job because it may run after `next` is gone.
    for (const auto &key : keys) {
        const AiSecretSlot slot = key.slot;
        const QString value = key.value;
        m_secrets->submit(
            QStringLiteral("ai:") + AiSecretSlots::account(slot), value,
            [slot, value]() -> QCoro::Task<void> {
                // A write that reports failure is only logged, with the slot's account name and
                // not the key itself; the working copy keeps the value.
                const bool stored = co_await AiSecretStorage::write(slot, value);
                if (!stored)
                    qWarning().noquote() << QStringLiteral("[Settings] persist AI secrets failed: ") +
                                                AiSecretSlots::account(slot);
            },
            QStringLiteral("[Settings] persist AI secrets failed: "));
    }
    // Sums up all that the mirroring depends on in one string. The separator keeps neighbours
    // apart: keys "ab" and "c" would otherwise give the same text as "a" and "bc".
    const QString mirrorTag = QStringList{next.aiApiKey, next.aiBackupApiKey, next.aiEmbeddingApiKey,
                                          next.activeAiProfileId.value_or(QString()),
                                          next.activeAiBackupProfileId.value_or(QString()),
                                          next.activeAiEmbeddingProfileId.value_or(QString())}
                                  .join(QChar(0x1F));
    // The job may start after this call has returned, so it takes its own copy instead of the
    // reference.
    const AppSettings copy = next;
    m_secrets->submit(
        QStringLiteral("ai:profile-mirror"), mirrorTag,
        [copy]() -> QCoro::Task<void> { co_await sync::ConnectionProfileApplier::mirrorAiSecretsToProfiles(copy); },
        QStringLiteral("[Settings] mirror AI secrets to profiles failed: "));
}

int SettingsDialogState::dropdownWidthFor(const QStringList &labels, double textScale,
                                          const std::function<double(const QString &)> &measure) {
    QFont style = QApplication::font();
    style.setPixelSize(16);
    style.setWeight(QFont::Medium);
    const QFontMetricsF metrics(style);
    // A scale of zero or below would make the width meaningless and counts as 1.
    const double scale = textScale > 0 ? textScale : 1.0;
    double widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, (measure ? measure(label) : metrics.horizontalAdvance(label)) * (measure ? 1.0 : scale));
    // Adds 56 px to the widest label and keeps the sum within 140 to 200: a label of 100.2 px
    // gives 101 + 56 = 157, one of 30 px gives 140 and one of 300 px gives 200.
    return std::clamp(int(std::ceil(widest)) + 56, 140, 200);
}

bool SettingsDialogState::isZh() const {
    return S::current().localeName.startsWith(QLatin1String("zh"));
}

// Reads six digits as an opaque colour and eight as alpha first, so "#336699" becomes FF336699.
// Any other length gives a fixed colour, while the right length with a character that is not a hex
// digit gives nullopt; callers have to handle both outcomes.
std::optional<QColor> SettingsDialogState::parseHex(const QString &text) {
    QString digits = text;
    if (const qsizetype at = digits.indexOf(QLatin1Char('#')); at >= 0)
        digits.remove(at, 1);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    else if (digits.size() != 8)
        return QColor::fromRgba(0xFF6750A4);
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

QString SettingsDialogState::getDefaultKindLabel(NoteKind kind, const AppLocalizations *l10n) {
    const AppLocalizations &l = l10n ? *l10n : S::current();
    switch (kind) {
    case NoteKind::Note: return l.filter_kind_note();
    case NoteKind::Task: return l.filter_kind_task();
    case NoteKind::Project: return l.filter_kind_project();
    case NoteKind::Meeting: return l.filter_kind_meeting();
    case NoteKind::Reference: return l.filter_kind_reference();
    case NoteKind::Journal: return l.filter_kind_journal();
    }
    // Reached only by a value outside the enumerators, which is labelled as a note.
    return l.filter_kind_note();
}

// Takes the English name first and the Chinese one second. The entry is built anew, so a name left
// blank is unset rather than kept from before; with both blank the entry is removed and the kind
// has no customization at all.
void SettingsDialogState::updateKindCustomization(NoteKind kind, const QString &englishName,
                                                  const QString &chineseName) {
    AppSettings::KindCustomizationMap kinds = s.kindCustomizations;
    const QString en = englishName.trimmed();
    const QString zh = chineseName.trimmed();
    const QString id = noteKindName(kind);
    if (en.isEmpty() && zh.isEmpty()) {
        kinds.remove(id);
    } else {
        KindCustomization names;
        if (!zh.isEmpty())
            names.displayNameZh = zh;
        if (!en.isEmpty())
            names.displayNameEn = en;
        kinds.insert(id, names);
    }
    AppSettings next = s;
    next.kindCustomizations = kinds;
    apply(next);
}

// The writer is a shared instance that this state does not own.
QCoro::Task<void> SettingsDialogState::flushSecrets() { co_await m_secrets->flush(); }

void SettingsDialogState::selectSection(SettingsSection section) {
    // The tag center is opened by the host and is no page of this dialog, so the current section
    // stays and nothing is rebuilt.
    if (section == SettingsSection::tagCenter) {
        m_inputs->onOpenTagCenter();
        return;
    }
    // The fields are set before the signal because rebuild() runs inside it and reads them.
    currentSection = section;
    if (phoneWidth)
        mobileSectionOpen = true;
    emit navigationChanged();
}

void SettingsDialogState::setMobileSectionOpen(bool open) {
    mobileSectionOpen = open;
    emit navigationChanged();
}

void SettingsDialogState::toggleMaximized() {
    maximized = !maximized;
    emit navigationChanged();
}

// Identifies the saved password by server and user. With neither set the result is "|", which
// refreshSyncPwdFlag() takes as no account.
QString SettingsDialogState::syncKeyForCurrent() const {
    return s.webdavUrl.value_or(QString()).trimmed() + QLatin1Char('|') + s.webdavUser.value_or(QString()).trimmed();
}

// Looks up whether a password is stored for the current server and user. The local folder and LAN
// hub providers skip the keychain and give false, and so does a failed read, which is logged.
QCoro::Task<void> SettingsDialogState::refreshSyncPwdFlag() {
    // Each call takes a new number. If the account changes while an older read is waiting, that
    // read finds a different number afterwards and drops its answer.
    const quint64 generation = ++m_pwdFlagGeneration;
    QPointer<SettingsDialogState> self(this);
    bool flag = false;
    if (s.syncProvider != QLatin1String("local_folder") && s.syncProvider != QLatin1String("lan_hub")) {
        const QString key = syncKeyForCurrent();
        if (key != QLatin1String("|")) {
            try {
                const std::optional<QString> stored = co_await sync::SyncKeychain::readPassword(key);
                flag = stored && !stored->isEmpty();
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[Settings] reading the saved sync password failed: ") +
                                            QString::fromUtf8(e.what());
            }
        }
    }
    // Only the newest refresh sets the flag, and only while the dialog is open.
    if (!self || m_disposed || generation != m_pwdFlagGeneration)
        co_return;
    // Signals only a real change, so that the page is not refreshed for nothing.
    if (hasSavedSyncPwd != flag) {
        hasSavedSyncPwd = flag;
        emit changed();
    }
}

QCoro::Task<void> SettingsDialogState::loadAgentApiTokenFromKeychain() {
    QPointer<SettingsDialogState> self(this);
    std::optional<QString> token;
    try {
        token = co_await AgentApiTokenStorage::readEffective();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] reading the agent API token failed: ") +
                                    QString::fromUtf8(e.what());
        co_return;
    }
    // Nothing is done when the dialog has gone, no token is stored or the copy already holds it.
    if (!self || m_disposed || !token || token->isEmpty() || *token == s.aiAgentApiToken)
        co_return;
    // Copied after the wait, so other settings edited during the keychain read are kept.
    AppSettings next = s;
    next.aiAgentApiToken = *token;
    // A token taken over from the settings in initState() stays; only an empty one is filled from
    // the keychain.
    if (agentAppliedToken.isEmpty())
        agentAppliedToken = *token;
    // Not apply(): a token that was merely read must not reach the host as a change or start the
    // writes of the AI keys.
    replaceWorkingCopy(next);
}

void SettingsDialogState::dispose() {
    // Both SettingsDialog::close() and the destructor come here, so the second call has to do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    // A pending profile rebridge runs now: its keychain copy happens, its result is not applied.
    if (rebridgeTimer && rebridgeTimer->isActive()) {
        // Stopped first, so that the timer cannot start the same work a second time.
        rebridgeTimer->stop();
        runDetachedTask(runRebridge(true), QStringLiteral("[Settings] profile rebridge"));
    }
}

// ---- dialog ---------------------------------------------------------------------------

MovableDialogOptions settingsDialogOptions() {
    MovableDialogOptions options;
    options.workbench = true;
    options.useSafeArea = false;
    options.avoidSideSafeArea = true;
    // Dragged about, the dialog stays whole within the window, its header always in reach.
    options.keepInside = true;
    return options;
}

SettingsDialog::SettingsDialog(std::shared_ptr<const SettingsDialogInputs> inputs, QWidget *parent)
    : QWidget(parent), m_state(new SettingsDialogState(std::move(inputs), this)) {
    // Must come before rebuild() at the end, which looks for the current section's builder.
    registerDefaultSettingsPages();
    setObjectName(QStringLiteral("settingsDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    // The width is known before the first rebuild(), which picks the phone or the wide arrangement
    // by it.
    m_state->phoneWidth = hostSize().width() < kPhoneWidth;
    m_lastPhone = m_state->phoneWidth;
    // Runs before the signals are connected, so a change made while the state is set up does not
    // refresh a view that does not exist yet.
    m_state->initState();
    connect(m_state, &SettingsDialogState::navigationChanged, this, &SettingsDialog::rebuild);
    connect(m_state, &SettingsDialogState::closeRequested, this, &SettingsDialog::close);
    connect(m_state, &SettingsDialogState::changed, this, [this] {
        // The rail follows the working copy (developer mode adds entries); the page keeps
        // its controls and re-reads the copy.
        static const auto sections = [](const std::vector<SettingsNavItem> &items) {
            QList<int> out;
            for (const auto &i : items)
                out << int(i.section);
            return out;
        };
        // Compares with the sections recorded by the last rebuild(). Switching developer mode on
        // adds two entries and rebuilds the dialog; an ordinary change leaves the list alone and
        // just refreshes the page, so a field being typed in keeps its focus.
        if (sections(m_state->navItems()) != property("navSections").value<QList<int>>()) {
            rebuild();
            return;
        }
        if (m_page)
            m_page->refresh();
    });
    rebuild();
}

SettingsDialog::~SettingsDialog() {
    // The page is flushed while the state still accepts changes. After close() this happens a
    // second time, so flushOnDispose() has to bear being repeated.
    if (m_page)
        m_page->flushOnDispose();
    m_state->dispose();
}

void SettingsDialog::setHostSizeForTesting(std::optional<QSize> size) {
    m_hostForTesting = size;
    relayoutForHost();
}

// Tries the size set for tests, then the window holding the parent, then the free area of the
// primary screen, and ends with a fixed size when there is none of these.
QSize SettingsDialog::hostSize() const {
    if (m_hostForTesting)
        return *m_hostForTesting;
    if (QWidget *p = parentWidget())
        return p->window()->size();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().size();
    return QSize(1280, 800);
}

// Wide layouts leave 48 px of the host free in each direction. A host of 1000 x 700 gives 860 x
// 640, or 952 x 652 when maximized; a host of 800 x 600 gives 752 x 552 in both cases. A
// phone-width dialog fills the host.
QSize SettingsDialog::sizeFor(QSize host, bool maximized, bool phoneWidth) {
    if (phoneWidth)
        return host;
    if (maximized)
        return QSize(std::min(host.width() - 48, 1280), host.height() - 48);
    return QSize(std::min(860, host.width() - 48), std::min(640, host.height() - 48));
}

void SettingsDialog::relayoutForHost() {
    const bool phone = hostSize().width() < kPhoneWidth;
    m_state->phoneWidth = phone;
    setFixedSize(sizeFor(hostSize(), m_state->maximized, phone));
    // Only crossing the phone width changes the arrangement. Other resizes keep the view, and with
    // it the page's controls and scroll position.
    if (phone != m_lastPhone) {
        m_lastPhone = phone;
        rebuild();
    }
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed: the base class gets it next, so the host still handles its own
    // resize.
    if (watched == m_watchedHost && event->type() == QEvent::Resize)
        relayoutForHost();
    return QWidget::eventFilter(watched, event);
}

void SettingsDialog::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }

void SettingsDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The parent's window can differ from one showing to the next, so the filter is moved to the
    // current one, and the size is then brought up to date for resizes missed while it was not
    // watched.
    QWidget *host = parentWidget() ? parentWidget()->window() : nullptr;
    if (host != m_watchedHost) {
        if (m_watchedHost)
            m_watchedHost->removeEventFilter(this);
        m_watchedHost = host;
        if (host)
            host->installEventFilter(this);
    }
    relayoutForHost();
}

// Hides QWidget::close(), so that every way out used in this class flushes the page and disposes
// the state first. The installed callback then takes precedence, next the dialog route, and last
// the plain closing of the widget.
void SettingsDialog::close() {
    if (m_page)
        m_page->flushOnDispose();
    m_state->dispose();
    if (m_close) {
        m_close();
        return;
    }
    if (DialogRoute::of(this)) {
        DialogRoute::pop(this);
        return;
    }
    QWidget::close();
}

void SettingsDialog::closeThen(const std::function<void()> &action) {
    close();
    // Runs on the next turn of the event loop, when the close is under way, with the application
    // as context so that the action survives the dialog. An empty action only closes.
    if (action)
        QTimer::singleShot(0, qApp, action);
}

// Replaces the whole view from the state: records the sections shown, retires the old view, then
// builds header and content for the phone or the wide arrangement.
void SettingsDialog::rebuild() {
    QList<int> sections;
    for (const auto &i : m_state->navItems())
        sections << int(i.section);
    setProperty("navSections", QVariant::fromValue(sections));
    setFixedSize(sizeFor(hostSize(), m_state->maximized, m_state->phoneWidth));
    // The old view may hold the sender of the change (a tapped entry): it goes on the next turn.
    if (m_shown) {
        // Hidden and detached at once, so the old view neither shows nor takes part in the layout
        // beside the new one until it is deleted.
        m_shown->hide();
        m_shown->setParent(nullptr);
        m_shown->deleteLater();
    }
    // The old page must not be refreshed any more. On the phone's section list no page follows,
    // and the pointer stays null.
    m_page = nullptr;
    const ColorScheme scheme = settingsSchemeFor(this);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("settingsBody"));
    // Phone-width: square corners on the surface colour; wide: on a frosted panel.
    setAutoFillBackground(m_state->phoneWidth);
    if (m_state->phoneWidth) {
        m_body->setAutoFillBackground(true);
        QPalette pal = m_body->palette();
        pal.setColor(QPalette::Window, scheme.surface);
        m_body->setPalette(pal);
    }
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(buildHeader());
    if (!m_state->phoneWidth) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(buildNavRail());
        row->addWidget(buildContent(), 1);
        col->addLayout(row, 1);
    } else if (m_state->mobileSectionOpen) {
        col->addWidget(buildContent(), 1);
    } else {
        col->addWidget(buildMobileSectionList(), 1);
    }
    if (m_state->phoneWidth) {
        m_shown = m_body;
    } else {
        FrostedPanelOptions frost;
        frost.borderRadius = 16;
        m_shown = FrostedPanel::level(FrostStyle::dialog, m_body, scheme.onSurface, scheme.surface, frost, this);
    }
    m_root->addWidget(m_shown);
    m_shown->show();
    m_body->show();
}

QWidget *SettingsDialog::buildHeader() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *bar = new QFrame(m_body);
    bar->setObjectName(QStringLiteral("settingsHeader"));
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    // A scheme without a container colour falls back to its surface colour.
    pal.setColor(QPalette::Window, scheme.surfaceContainer.value_or(scheme.surface));
    bar->setPalette(pal);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    // Only an open section on a phone gets the back button and its own name as title; the list and
    // the wide layout show the settings icon and the general title.
    const bool pageOnPhone = m_state->phoneWidth && m_state->mobileSectionOpen;
    if (pageOnPhone) {
        auto *back = iconButton(0xE5C4, S::current().setdlg_back(),
                                QStringLiteral("settingsBack"), bar);
        connect(back, &QToolButton::clicked, this, [this] { m_state->setMobileSectionOpen(false); });
        row->addWidget(back);
    } else {
        auto *icon = new QLabel(MaterialIcons::text(0xE8B8), bar);
        icon->setFont(MaterialIcons::font(22));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.primary.name()));
        row->addWidget(icon);
    }
    auto *title = new QLabel(pageOnPhone ? m_state->currentSectionLabel() : settingsWord(), bar);
    title->setObjectName(QStringLiteral("settingsTitle"));
    QFont f = title->font();
    f.setPointSize(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    // A long title gives way to the buttons instead of asking for more width than the dialog has.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    // A phone-width dialog already fills the host, so there is nothing to maximize.
    if (!m_state->phoneWidth) {
        const bool max = m_state->maximized;
        auto *maximize =
            iconButton(max ? 0xE5D1 : 0xE5D0,
                       max ? S::current().vault_center_restore_size()
                           : S::current().vault_center_maximize(),
                       QStringLiteral("settingsMaximize"), bar);
        connect(maximize, &QToolButton::clicked, this, [this] { m_state->toggleMaximized(); });
        row->addWidget(maximize);
    }
    auto *close = iconButton(0xE5CD,
                             S::hasCurrent() ? S::current().btn_close() : QStringLiteral("Close"),
                             QStringLiteral("settingsClose"), bar);
    // The local variable `close` hides the method of that name, hence the explicit this->.
    connect(close, &QToolButton::clicked, this, [this] { this->close(); });
    row->addWidget(close);
    return bar;
}

QWidget *SettingsDialog::buildNavRail() {
    const ColorScheme scheme = settingsSchemeFor(this);
    const auto items = m_state->navItems();
    QStringList labels;
    for (const auto &i : items)
        labels << i.label;
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("settings-nav-rail"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rounded up, so that a fraction of a pixel is not cut from the measured labels.
    scroll->setFixedWidth(int(std::ceil(settingsNavRailWidth(labels))));
    auto *list = new QWidget(scroll);
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    for (const SettingsNavItem &item : items) {
        const bool selected = item.section == m_state->currentSection;
        auto *entry = new QPushButton(list);
        entry->setObjectName(QStringLiteral("settingsNav_") + settingsSectionId(item.section));
        entry->setFlat(true);
        entry->setCheckable(true);
        entry->setChecked(selected);
        entry->setCursor(Qt::PointingHandCursor);
        // A push button does not wrap its own text, so icon and text are labels laid out inside an
        // empty button.
        auto *h = new QHBoxLayout(entry);
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(12);
        auto *icon = new QLabel(MaterialIcons::text(item.icon), entry);
        icon->setFont(MaterialIcons::font(20, selected));
        auto *label = new QLabel(item.label, entry);
        label->setObjectName(QStringLiteral("navLabel"));
        label->setWordWrap(true);
        QFont lf = label->font();
        lf.setPointSize(13);
        lf.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        label->setFont(lf);
        const QColor ink = selected ? scheme.onSecondaryContainer : scheme.onSurfaceVariant;
        for (QLabel *l : {icon, label}) {
            l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name()));
            // Clicks on the labels must fall through to the button, which would otherwise react
            // only at its margins.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        h->addWidget(icon);
        h->addWidget(label, 1);
        // The label may wrap onto a second line: the entry grows with it.
        const int railWidth = int(std::ceil(settingsNavRailWidth(labels)));
        // Takes from the rail the column's margins (8 + 8), the entry's margins (10 + 10), the
        // icon and the gap of 12. A rail of 160 with an icon 20 wide leaves 160 - 16 - 20 - 20 -
        // 12 = 92 for the text. Changing one of those margins means changing this line.
        const int labelWidth = railWidth - 16 - 20 - icon->sizeHint().width() - 12;
        // The 12 is the entry's top and bottom margin: a text 20 high stays at the minimum of 40,
        // one of 40 makes the entry 52 high.
        entry->setMinimumHeight(std::max(40, label->heightForWidth(labelWidth) + 12));
        entry->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; border-radius: 8px; border: none; }")
                                            .arg(scheme.secondaryContainer.name())
                                      : QStringLiteral("QPushButton { background: transparent; border: none; }"));
        const SettingsSection section = item.section;
        connect(entry, &QPushButton::clicked, this, [this, entry, section] {
            // A checkable button flips itself when clicked. This puts it back to the section
            // really shown, which matters for the tag center, where no rebuild follows to correct
            // it. It comes before selectSection(), which may retire this entry's view.
            entry->setChecked(section == m_state->currentSection);
            m_state->selectSection(section);
        });
        col->addWidget(entry);
    }
    col->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// The phone's counterpart of the rail: the same entries at full width, with no selected one, since
// choosing an entry replaces the list by its page.
QWidget *SettingsDialog::buildMobileSectionList() {
    const ColorScheme scheme = settingsSchemeFor(this);
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("settingsSectionList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(0);
    for (const SettingsNavItem &item : m_state->navItems()) {
        auto *tile = new QPushButton(list);
        tile->setObjectName(QStringLiteral("settingsTile_") + settingsSectionId(item.section));
        tile->setFlat(true);
        tile->setMinimumHeight(52);
        auto *h = new QHBoxLayout(tile);
        h->setContentsMargins(16, 8, 16, 8);
        h->setSpacing(16);
        auto *icon = new QLabel(MaterialIcons::text(item.icon), tile);
        icon->setFont(MaterialIcons::font(24));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
        auto *label = new QLabel(item.label, tile);
        QFont lf = label->font();
        lf.setPointSize(15);
        label->setFont(lf);
        // The tag center gets a different end glyph because it leaves the dialog's own pages.
        auto *end = new QLabel(MaterialIcons::text(item.section == SettingsSection::tagCenter ? 0xE89E : 0xE5CC), tile);
        end->setFont(MaterialIcons::font(20));
        for (QLabel *l : {icon, label, end})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        h->addWidget(label, 1);
        h->addWidget(end);
        const SettingsSection section = item.section;
        connect(tile, &QPushButton::clicked, this, [this, section] { m_state->selectSection(section); });
        col->addWidget(tile);
    }
    col->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

QWidget *SettingsDialog::buildContent() {
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("settingsContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget(scroll);
    auto *col = new QVBoxLayout(holder);
    const int pad = m_state->phoneWidth ? 16 : 20;
    col->setContentsMargins(pad, pad, pad, pad);
    const SettingsSection section = m_state->currentSection;
    SettingsPage *page = nullptr;
    auto &builders = settingsPageBuilders();
    // A registered builder wins, even for the help section. With neither a builder nor the help
    // section the area stays empty and m_page stays null, which the other methods allow for.
    if (auto it = builders.find(section); it != builders.end() && it->second) {
        page = it->second(*m_state, holder);
    } else if (section == SettingsSection::helpAndInfo) {
        page = new HelpSectionPage(*m_state, holder);
        auto *pageColumn = static_cast<QVBoxLayout *>(page->layout());
        pageColumn->addWidget(buildHelpSection(page));
        pageColumn->addStretch(1);
    }
    if (page) {
        page->setObjectName(QStringLiteral("settingsPage_") + settingsSectionId(section));
        col->addWidget(page);
    }
    // Takes up the spare height, so that a short page stays at the top.
    col->addStretch(1);
    scroll->setWidget(holder);
    m_page = page;
    return scroll;
}

QWidget *SettingsDialog::buildHelpSection(QWidget *parent) {
    const bool showTitle = !m_state->hideSectionTitleOnMobile();
    auto *card = new SettingsSectionCard(S::current().setdlg_help(), showTitle, parent);
    // The tiles' lambdas capture `in` by value, which copies the shared pointer and not the
    // reference. The inputs therefore stay alive for an action that runs after the dialog is gone.
    const std::shared_ptr<const SettingsDialogInputs> &in = m_state->sharedInputs();
    auto tile = [&](const QString &name, char32_t glyph, const QString &text, std::function<void()> action) {
        auto *b = new QPushButton(MaterialIcons::text(glyph) + QStringLiteral("  ") + text, card);
        b->setObjectName(name);
        b->setFlat(true);
        // The dialog closes before the action starts, so what the action opens does not appear
        // underneath it.
        connect(b, &QPushButton::clicked, this, [this, action] { closeThen(action); });
        card->addChild(b);
    };
    // An entry shows only when the host offers what it opens.
    if (in->offersUserGuide())
        tile(QStringLiteral("helpUserGuide"), 0xE0E0, S::current().help_user_guide(), [in] { in->onOpenUserGuide(); });
    tile(QStringLiteral("helpShortcuts"), 0xE312, S::current().help_keyboard_shortcuts(),
         [in] { in->onShowShortcuts(); });
    if (in->offersVaultCenter())
        tile(QStringLiteral("helpVaultCenter"), 0xE1DB, S::current().vault_center_title(), [in] { in->onOpenVaultCenter(); });
    card->body()->addSpacing(12);
    if (in->offersRating())
        tile(QStringLiteral("helpRate"), 0xE838, S::current().help_rate_app(),
             [in] { in->onRateApp(); });
    if (in->offersAbout())
        tile(QStringLiteral("helpAbout"), 0xE88E, S::current().pref_about(), [in] { in->onShowAbout(); });
    return card;
}

} // namespace zd
