/*
 * Builds the JSON arguments, the screen frames and the environment entries a child window starts
 * with, and reads the placement back from an environment. ordered_json keeps the keys in the order
 * they are assigned. putPlacement and placementFromEnvironment are a pair: a change to the order
 * or separator of the four numbers must be made in both.
 */
#include "main/child_windows/child_window_args.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace zd {

namespace {

QString dump(const nlohmann::ordered_json &json) { return QString::fromStdString(json.dump()); }

} // namespace

QString editorWindowArgs(const QString &noteId, const QString &notePath) {
    nlohmann::ordered_json json;
    json["type"] = "editor";
    json["note_id"] = noteId.toStdString();
    json["note_path"] = notePath.toStdString();
    return dump(json);
}

QString slidesWindowArgs(const QString &noteId, const QString &notePath, bool borderless) {
    nlohmann::ordered_json json;
    json["type"] = "slides";
    json["note_id"] = noteId.toStdString();
    json["note_path"] = notePath.toStdString();
    json["borderless"] = borderless;
    return dump(json);
}

QString userGuideWindowArgs(const QString &locale) {
    nlohmann::ordered_json json;
    json["type"] = "user_guide";
    json["locale"] = locale.toStdString();
    return dump(json);
}

QRect editorWindowFrame(std::optional<QPoint> mainWindowPos) {
    if (!mainWindowPos)
        return QRect(QPoint(100, 100), kEditorWindowSize);
    int x = mainWindowPos->x() + 60;
    int y = mainWindowPos->y() + 60;
    // A main window at (200, 0) gives x = 260, and 260 + 1200 passes 1366, so x becomes 100. The
    // window is taller than the reference screen, so each y above -32 falls back to 60.
    if (x + kEditorWindowSize.width() > kReferenceScreenWidth)
        x = 100;
    if (y + kEditorWindowSize.height() > kReferenceScreenHeight)
        y = 60;
    return QRect(QPoint(x, y), kEditorWindowSize);
}

QRect slidesWindowFrame(qint64 windowId, std::optional<QPoint> mainWindowPos) {
    // The step cycles through 0 to 160 px over six ids: id 8 gives 2 * 32 = 64. Adding 6 before
    // the second remainder keeps negative ids in range, so -1 gives 5 * 32 = 160.
    const int s = int(((windowId % 6) + 6) % 6) * 32;
    if (!mainWindowPos)
        return QRect(QPoint(80 + s, 80 + s), kSlidesWindowSize);
    int x = mainWindowPos->x() + 40 + s;
    int y = mainWindowPos->y() + 40 + s;
    if (x + kSlidesWindowSize.width() > kReferenceScreenWidth)
        x = 80 + s;
    if (y + kSlidesWindowSize.height() > kReferenceScreenHeight)
        y = 40 + s;
    return QRect(QPoint(x, y), kSlidesWindowSize);
}

QRect externalSlidesWindowFrame(std::optional<QPoint> visibleOrigin) {
    const QPoint origin = visibleOrigin.value_or(QPoint(0, 0));
    return QRect(origin + QPoint(48, 48), kSlidesWindowSize);
}

void putPlacement(QProcessEnvironment &env, const ChildWindowPlacement &placement) {
    if (placement.frame) {
        const QRect &f = *placement.frame;
        env.insert(QString::fromLatin1(kChildFrameVariable),
                   QStringLiteral("%1,%2,%3,%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
    } else {
        // The environment may be a copy of an inherited one, whose old frame would otherwise be
        // read as this window's.
        env.remove(QString::fromLatin1(kChildFrameVariable));
    }
    env.insert(QString::fromLatin1(kChildTitleVariable), placement.title);
}

ChildWindowPlacement placementFromEnvironment(const QProcessEnvironment &env) {
    ChildWindowPlacement out;
    out.title = env.value(QString::fromLatin1(kChildTitleVariable));
    const QStringList parts = env.value(QString::fromLatin1(kChildFrameVariable)).split(QLatin1Char(','));
    // A missing variable splits into one empty part and ends here, with the title still returned.
    if (parts.size() != 4)
        return out;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return out;
    }
    // Only the size must be positive; x and y may be negative, as on a screen left of the primary
    // one.
    if (v[2] <= 0 || v[3] <= 0)
        return out;
    out.frame = QRect(v[0], v[1], v[2], v[3]);
    return out;
}

} // namespace zd
