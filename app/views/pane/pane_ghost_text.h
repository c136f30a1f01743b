#pragma once
// The editor pane's ghost text: after a typing pause at the end of a paragraph the writing
// service is asked for a continuation, which shows faintly after the caret once more than
// three characters have come in. Tab inserts it (line breaks turned to spaces) as one undo
// step; any other key dismisses it and cancels the request. The pause runs on a clock the
// tests replace.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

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
    AiGhostTextController &controller() const { return *m_controller; }
    bool requestPending() const { return !m_jobId.isEmpty(); }

    // The pause ended: ask for a continuation when the caret still sits at a paragraph end.
    void onPause();
    // Puts the suggestion away and cancels its request.
    void dismissGhostText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arm();
    void cancelRequest();
    bool caretAtParagraphEnd() const;
    void showOrUpdate(const QString &text);
    void acceptGhostText(const QString &text);

    EditorPane &m_pane;
    std::unique_ptr<AiGhostTextController> m_controller;
    std::unique_ptr<GhostPauseClock> m_clock;
    QString m_jobId;
    int m_generation = 0;
};

} // namespace zd
