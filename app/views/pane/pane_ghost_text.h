#pragma once
// The editor pane's ghost text: after a typing pause (or a change at the caret) at the end of
// a line the writing service is asked for a continuation of the caret's block and the few
// before it, which shows faintly after the caret once more than three characters have come
// in. Tab inserts it (line breaks turned to spaces) as one undo step; any other key, a caret
// move, a scroll or closing the floating overlays dismisses it and cancels the request. Only
// while AI and ghost text are on, a provider (or the on-device model) is ready, no suggestion
// panel is open and the note has no password of its own. The pause runs on a clock the tests
// replace.
#include "folivane/model/document_position.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

#include <functional>
#include <memory>

class QTimer;

namespace folivane {
class DocumentChangeLog;
}

namespace zd {

class AiGhostTextController;
class EditorPane;

class GhostPauseClock {
public:
    virtual ~GhostPauseClock() = default;
    // (Re)starts the one pending pause; `fire` runs when it ends.
    virtual void start(int ms, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class PaneGhostText : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 1500;
    static constexpr int kShowAfterChars = 3;

    explicit PaneGhostText(EditorPane &pane);
    ~PaneGhostText() override;

    void setClock(std::unique_ptr<GhostPauseClock> clock);
    // Set by the pane's AI: whether its suggestion panel is open, whether the note has its own
    // password.
    std::function<bool()> suggestionPanelOpen;
    std::function<QCoro::Task<bool>()> notePasswordProtected;
    AiGhostTextController &controller() const { return *m_controller; }
    bool requestPending() const { return !m_jobId.isEmpty(); }

    // The pause ended: ask for a continuation when the caret still sits at a line end.
    void onPause();
    QCoro::Task<void> tryShowGhostText();
    // Puts the suggestion away and cancels its request.
    void dismissGhostText();
    // The settings and the editor allow a ghost now (the note password is checked on request).
    bool isGhostTextEnabled() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arm();
    void cancelRequest();
    void attachToBody();
    void dismissGhostTextOnCaretMove();
    void onScrollDismissGhostText();
    void maybeArmGhostTextFromDocChange(const folivane::DocumentChangeLog &log);
    void showOrUpdate(const QString &text);
    void acceptGhostText(const QString &text);

    EditorPane &m_pane;
    std::unique_ptr<AiGhostTextController> m_controller;
    std::unique_ptr<GhostPauseClock> m_clock;
    QString m_jobId;
    int m_generation = 0;
    // Where the shown ghost was put: the selection and the scroll offset then.
    std::optional<folivane::DocumentSelection> m_shownSelection;
    std::optional<double> m_shownScroll;
    // The completion's context at the last change, to tell edits at the caret from restyles.
    QString m_seenContext;
};

} // namespace zd
