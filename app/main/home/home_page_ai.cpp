// The home page's AI start-up: the provider keys move out of the settings file into the
// keychain (and come back from it into the page's record), then the AI service is set up
// from the record; the settings screen and the vision switch set it up again.
#include "main/home/home_page_ai.h"

#include "main/home/home_page_state.h"

#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_secret_storage.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/ai/ai_writing_service.h"
#include "core/ai/on_device_ai_bridge.h"
#include "core/settings/settings_service.h"
#include "services/builtin_actions/builtin_actions.h"
#include "services/builtin_actions/decoration_actions.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/decoration/decoration_sizes.h"

#include <QDebug>
#include <QPointer>

namespace zd {

namespace {

QCoro::Task<void> initAiServiceFrom(AppSettings settings) {
    try {
        const AiConfig primary = AiConfig::primaryFromSettings(settings);
        const std::optional<AiConfig> backup = AiConfig::backupFromSettings(settings);
        co_await AiService::instance().init(primary, backup);
        // The translation target (the on-device choice is the page's, installed beside).
        AiWritingService::instance().lastTargetLanguage = AiWritingService::langFromCode(settings.aiTranslateTargetLang);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AI] init failed: ") + AiService::sanitizeError(errorMessage(e));
        co_return;
    }
    // The host may offer an on-device model; the bridge keeps its answer.
    (void)co_await OnDeviceAiBridge::instance().capability();
}

// The ids of the page's open vault's notes that match `test`; none without a vault.
template <typename Test> QSet<QString> vaultNoteIds(const QPointer<HomePageState> &page, Test test) {
    QSet<QString> ids;
    if (const EncryptedRepo *repo = page ? storeOf(page->session()) : nullptr)
        for (const IndexRecord &r : repo->index().items())
            if (test(r))
                ids.insert(r.id);
    return ids;
}

} // namespace

HomePageAi::HomePageAi(HomePageState &state) : m_state(state) {}

void HomePageAi::connectAiNoteVisibility() {
    AiNoteVisibility &v = AiNoteVisibility::instance();
    const QPointer<HomePageState> page(&m_state);
    v.setHiddenIdsSource([page] { return vaultNoteIds(page, [](const IndexRecord &r) { return r.hidden; }); });
    v.setNpIdsSource([page] { return vaultNoteIds(page, [](const IndexRecord &r) { return r.hasNp; }); });
    connectAiKeywordSearchToDerivedIndex();
    // Decorations an AI caller adds get the size the editor gives a new one.
    decoration_actions::setInitialScaleFunction([](const Decoration &decoration, double width, double fontScale) {
        return decorationInitialScale(decoration, width, 1.0, fontScale);
    });
    LibraryServices seams = m_state.libraryServices();
    seams.setAiNoteVisibility = [](bool showHidden) { AiNoteVisibility::instance().hiddenRevealed = showHidden; };
    m_state.setLibraryServices(std::move(seams));
}

void HomePageAi::initAiService() {
    runDetachedTask(initAiServiceFrom(m_state.m_settings), QStringLiteral("[AI] init"));
    // Read at each use, so a later change of the writing source holds without another set-up.
    AiWritingService::instance().preferOnDevice = [self = QPointer<HomePageState>(&m_state)] {
        return self && self->m_settings.writingSuggestionSource != QLatin1String("service");
    };
}

QCoro::Task<void> HomePageAi::migrateAiKeys() {
    const QPointer<HomePageState> self(&m_state);
    AppSettings settings = m_state.m_settings;
    AiSecretMigration migration;
    try {
        migration = co_await AiSecretStorage::migrateAll(settings);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Main] AI secret migration failed (non-fatal): ") +
                                    AiService::sanitizeError(errorMessage(e));
    }
    if (!self)
        co_return;
    // The keys the keychain holds live in the page's record only; the file never holds one.
    m_state.setSettings(settings);
    if (migration.settingsNeedSave)
        runDetachedTask(SettingsService::instance().saveApp(settings), QStringLiteral("[Main] saving the settings without AI keys"));
    initAiService();
}

} // namespace zd
