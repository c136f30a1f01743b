/*
 * Turns a process's launch arguments into a typed description of the child window to show.
 * isChildWindowLaunch looks at the first argument only, so a launch can be recognised as a child's
 * and still fail to parse. parseChildWindowLaunch reports each kind of bad input as no value and
 * does not guess a default kind.
 */
#include "main/child_windows/child_window_launch.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

std::optional<QString> stringField(const nlohmann::ordered_json &obj, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

bool isChildWindowLaunch(const QStringList &args) {
    return !args.isEmpty() && args.first() == QLatin1String("multi_window");
}

std::optional<ChildWindowLaunch> parseChildWindowLaunch(const QStringList &args) {
    // Arguments after the third are ignored.
    if (!isChildWindowLaunch(args) || args.size() < 3)
        return std::nullopt;
    bool ok = false;
    const qint64 windowId = args[1].toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next check
    // turns into none.
    const auto json = nlohmann::ordered_json::parse(args[2].toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto type = stringField(json, "type");
    if (!type)
        return std::nullopt;

    ChildWindowLaunch launch;
    launch.windowId = windowId;
    if (*type == QLatin1String("editor") || *type == QLatin1String("slides")) {
        const auto noteId = stringField(json, "note_id");
        const auto notePath = stringField(json, "note_path");
        if (!noteId || !notePath)
            return std::nullopt;
        launch.kind = *type == QLatin1String("editor") ? ChildWindowLaunch::Kind::Editor
                                                        : ChildWindowLaunch::Kind::Slides;
        launch.noteId = *noteId;
        launch.notePath = *notePath;
        if (launch.kind == ChildWindowLaunch::Kind::Slides) {
            const auto it = json.find("borderless");
            // A missing or non-boolean value reads as false and does not reject the launch, unlike
            // a missing note_id or note_path.
            launch.borderless = it != json.end() && it->is_boolean() && it->get<bool>();
        }
        return launch;
    }
    if (*type == QLatin1String("user_guide")) {
        launch.kind = ChildWindowLaunch::Kind::UserGuide;
        const auto it = json.find("locale");
        // A null locale counts as missing, but one of another type, such as 5, rejects the whole
        // launch.
        if (it != json.end() && !it->is_null()) {
            if (!it->is_string())
                return std::nullopt;
            launch.locale = QString::fromStdString(it->get<std::string>());
        }
        return launch;
    }
    return std::nullopt;
}

} // namespace zd
