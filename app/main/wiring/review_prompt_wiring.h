#pragma once
// The review prompt of the application: made once, following the home page's sync status,
// hearing user edits from the note service and the return to the foreground. Its request is
// a small notice whose button opens the project page.
#include "core/review/review_prompt_service.h"

#include <memory>

class QWidget;

namespace zd {

class HomePage;

// The environment over a home page: its foreground, vault, editor focus and the settings
// file's "review_prompt" object; the request shows the notice.
std::shared_ptr<ReviewPromptEnvironment> homeReviewPromptEnvironment(HomePage &page);

// Makes the process's review prompt on the first call and starts it on the page's sync
// status; stopping it (the page is going away) leaves it without a stream.
void startReviewPrompt(HomePage &page);
void stopReviewPrompt(HomePage &page);

// The notice of a rating request, with its button to the project page; false when no
// notice could be shown.
bool showReviewNotice();

// The rate entry's action: the project page, or a toast when it cannot be opened.
void openRateApp();

} // namespace zd
