#pragma once
// Scroll positions kept by name for the lifetime of a window, so that a scrolling view made
// anew inside it (the sidebar rebuilt, the library switched back to a view) comes back
// where its predecessor was left. Each window has its own; nothing outlives the window.
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace zd {

class ScrollPositionBucket : public QObject {
    Q_OBJECT
public:
    // The bucket of the window `widget` is in, made on first use; none without a widget.
    static ScrollPositionBucket *of(QWidget *widget);

    std::optional<int> read(const QString &key) const;
    void write(const QString &key, int position) { m_positions.insert(key, position); }

private:
    explicit ScrollPositionBucket(QObject *parent) : QObject(parent) {}

    QHash<QString, int> m_positions;
};

} // namespace zd
