/*
 * Keeps one ReviewPromptService for the process and points it at whichever home page was started
 * last. The service asks its questions through an environment that looks the page up at the moment
 * of each call, so pages can come and go without the service being made again. Starting a page
 * records it and hands its sync status to the service; stopping it clears both. User edits and the
 * return to the foreground reach the service through two hooks installed along with it.
 */
#include "main/wiring/review_prompt_wiring.h"

#include "config/app_config.h"
#include "core/overlay/app_toast.h"
#include "core/review/store_review_link.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "services/notes/note_service.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/pane/editor_pane.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

constexpr qint64 kReviewNoticeMs = 12'000;

// The page the process's prompt follows (the latest one started).
QPointer<HomePage> &reviewPromptPage() {
    // The QPointer turns null by itself when the page is destroyed. It is returned by reference so
    // that start and stop can assign it.
    static QPointer<HomePage> page;
    return page;
}

// Over a fixed page, or over the page the prompt follows when none is given.
class HomeReviewPromptEnvironment final : public ReviewPromptEnvironment {
public:
    explicit HomeReviewPromptEnvironment(HomePage *page) : m_fixed(page) {}

    bool inForeground() const override { return QGuiApplication::applicationState() == Qt::ApplicationActive; }
    QCoro::Task<bool> canRequest() override {
        const bool window = home() && home()->isVisible();
        co_return window;
    }
    QCoro::Task<void> requestReview() override {
        // The task carries no result, so an exception is how the service learns that nothing was
        // shown.
        if (!showReviewNotice())
            throw StateError(QStringLiteral("the notice could not be shown"));
        co_return;
    }
    QCoro::Task<std::optional<int>> noteCount() override {
        // Empty means that no vault is open, which differs from 0, an open vault without notes.
        std::optional<int> count;
        if (HomePage *page = home(); page && page->state().session())
            count = static_cast<int>(page->state().notes().size());
        co_return count;
    }
    bool editorFocused() const override {
        // Focus usually sits on a widget inside the pane, so the parents are walked up to the pane
        // itself. Without a focused widget the loop does not run and the answer is false.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (qobject_cast<EditorPane *>(w))
                return true;
        return false;
    }
    QCoro::Task<Json> loadState() override {
        QCoro::Task<Json> load = SettingsService::instance().loadReviewPrompt();
        co_return co_await std::move(load);
    }
    QCoro::Task<void> saveState(Json state) override {
        QCoro::Task<> save = SettingsService::instance().saveReviewPrompt(std::move(state));
        co_await std::move(save);
    }

private:
    // May be null, before a page is started or after the followed one stopped, so callers test the
    // result.
    HomePage *home() const { return m_fixed ? m_fixed.data() : reviewPromptPage().data(); }

    QPointer<HomePage> m_fixed;
};

// Left alive to the end of the process: its timers run on the system clock, which static
// destruction may already have taken.
ReviewPromptService *&reviewPrompt() {
    static ReviewPromptService *service = nullptr;
    return service;
}

} // namespace

std::shared_ptr<ReviewPromptEnvironment> homeReviewPromptEnvironment(HomePage &page) {
    return std::make_shared<HomeReviewPromptEnvironment>(&page);
}

bool showReviewNotice() {
    ToastOptions options;
    options.actionLabel = S::current().review_notice_action();
    options.durationMs = kReviewNoticeMs;
    options.onAction = [] { openRateApp(); };
    // The toast's number is 0 when none was shown.
    return AppToast::instance().show(S::current().review_notice_text(), options) != 0;
}

void openRateApp() {
    if (!openAppStoreWriteReview())
        AppToast::instance().show(S::current().rate_app_open_failed());
}

void startReviewPrompt(HomePage &page) {
    ReviewPromptService *&service = reviewPrompt();
    if (!service) {
        // The null page makes this environment follow reviewPromptPage(). The hooks below belong
        // to this one-time branch: connected on each start, they would report one resume several
        // times.
        service = new ReviewPromptService(std::make_shared<HomeReviewPromptEnvironment>(nullptr), AppConfig::version());
        NoteService::instance().onUserEdit = [] { ReviewPromptService::notifyUserEdit(); };
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && reviewPrompt())
                reviewPrompt()->onAppResumed();
        });
    }
    // Set before the service starts, so that whatever it asks while starting is answered by the
    // new page.
    reviewPromptPage() = &page;
    runDetachedTask(service->start(&page.state().vaultSync().syncStatus()), QStringLiteral("[ReviewPrompt] start"));
}

// If page A was started and then page B, stopping A changes nothing and the prompt stays with B.
// The service object outlives the stop and the next start reuses it.
void stopReviewPrompt(HomePage &page) {
    // Only the page followed takes its sync status away.
    if (reviewPromptPage().data() != &page || !reviewPrompt())
        return;
    reviewPromptPage() = nullptr;
    runDetachedTask(reviewPrompt()->start(nullptr), QStringLiteral("[ReviewPrompt] start"));
}

} // namespace zd
