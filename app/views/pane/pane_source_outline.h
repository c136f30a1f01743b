#pragma once
// What the source text says of the open note while the pane is in source mode: a first line
// "# Title" names the note, and the outline's headings are the source's heading lines. The title
// follows every edit; the outline is read once the source has shown and then once typing pauses
// for half a second.
#include "core/source/source_outline.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QTimer;

namespace zd {

class MarkdownSourceEditor;
class PaneSourceMode;

class PaneSourceOutline : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutlineDelayMs = 500;

    struct Host {
        // The open note's title.
        std::function<QString()> title;
        // Makes `title` the note's title (the header and the page follow it).
        std::function<void(const QString &title)> retitle;
        // Replaces the outline's headings.
        std::function<void(const QList<SourceHeading> &headings)> setHeadings;
    };

    PaneSourceOutline(PaneSourceMode *mode, Host host, QObject *parent = nullptr);

    // The title the source gives the note, when it differs from the note's title.
    void syncTitle();
    // Reads the outline's headings from the source now.
    void refreshOutline();
    // The pane is going: nothing of it is asked for any more.
    void detachHost();

private:
    bool live() const;

    QPointer<PaneSourceMode> m_mode;
    Host m_host;
    QTimer *m_outlineTimer = nullptr;
};

} // namespace zd
