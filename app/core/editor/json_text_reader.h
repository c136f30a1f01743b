#pragma once
// A fast reader of JSON text for large draft payloads, where every span of styled text is a
// small object: the general parser spends most of its time per character and per member.
#include <QByteArray>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd {

// Reads UTF-8 JSON text into the value parseJson() gives for it (the same types, a repeated
// key keeping its first place and taking the last value, a leading byte order mark skipped);
// nullopt wherever parseJson() fails.
std::optional<nlohmann::ordered_json> readJsonText(const QByteArray &utf8);

} // namespace zd
