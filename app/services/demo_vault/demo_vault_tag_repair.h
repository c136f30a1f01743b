#pragma once
// Gives the installed example vault's tags their parent-child hierarchy from a built-in
// definition ("assets/demo_vault/demo_tags.json") when the vault's copy has a flat tag list.
// Each vault folder is looked at once per process.
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;
class TagService;

enum class DemoTagRepairResult {
    notReady,            // the tags are not loaded, or this is a child window; may be retried
    notDemoVault,        // no marker with a language
    alreadyHasHierarchy, // handled before in this process, or some tag has a parent
    noDefinition,        // no usable definition, or none of its tags is in the vault
    repaired,
};

class DemoVaultTagRepair {
public:
    // `tags` is the open vault's tag service (none: not ready); `childWindow` says this
    // process is a child window, where nothing is repaired. Fails only when applying the
    // definition fails.
    static QCoro::Task<DemoTagRepairResult> maybeRepair(QString vaultFolder, TagService *tags, bool childWindow);

    // The definition's specs that name tags of the vault, with all their ancestors by the
    // definition (created when missing), never reviving a tag known only by its id; in
    // definition order, with "parents" reduced to the selected names.
    static Json planRepairSpecs(const Json &specs, const TagService &tags);
    // The "tags" list of a definition whose "lang" is `lang` and whose list is not empty.
    static std::optional<Json> parseDefinition(const QString &text, const QString &lang);
    static QCoro::Task<std::optional<QString>> loadBundledDefinition();
    static QCoro::Task<std::optional<QString>> readMarkerLang(QString folder);

    static QString definitionAsset() { return QStringLiteral("assets/demo_vault/demo_tags.json"); }
    // The folders already handled in this process (normalised absolute paths).
    static QSet<QString> &checked();
};

} // namespace zd
