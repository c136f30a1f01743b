#pragma once
// Makes the open vault's tags match a list of tag definitions (a name with optional
// parents, description, sort order and look): each named tag and parent is found or
// created and linked, and a style is registered. Callers run it inside the tag service's
// batch mode, so that everything it changes is saved once.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;
class TagService;

struct TagSpecApplyOutcome {
    // {"name", "id", "action": "created" or "existing"} per applied definition, in order.
    QList<Json> results;
    int created = 0;
    int existing = 0;
    // Texts of parent links that were refused.
    QStringList warnings;
};

struct TagSpecApplyOptions {
    // Leave the style of a tag that already has a registered one alone.
    bool keepExistingStyles = false;
    // Turns a "color" value into a hex text (none: dropped). Without one, only values
    // beginning with "#" are used.
    std::function<std::optional<QString>(std::optional<QString>)> resolveColorHex;
};

// A tag name as definitions give it: cut to its first 100 characters, HTML tags
// removed, trimmed.
QString cleanTagSpecName(const QString &text);

// Throws FormatError when a member holds a value of the wrong kind; what the
// definitions before it changed stays, for the caller's batch to save.
QCoro::Task<TagSpecApplyOutcome> applyTagSpecs(TagService &service, Json specs, TagSpecApplyOptions options = {});

} // namespace zd
