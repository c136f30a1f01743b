/*
 * Restores the parent links of the example vault's tags from a definition shipped as an asset.
 * maybeRepair first makes sure the folder carries the example marker and that no live tag has a
 * parent, then loads the definition for the marker's language. planRepairSpecs cuts that
 * definition down to the tags the vault still uses and their ancestors, and the result is applied
 * in one batch on the tag service. A set of folders kept for the process stops the work from being
 * repeated.
 */
#include "services/demo_vault/demo_vault_tag_repair.h"

#include "core/tags/tag_ensure_applier.h"
#include "core/tags/tag_service.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Non-text becomes empty text, so callers reject a value of the wrong type and an empty one with a
// single test.
QString textOf(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Lives in memory only, so each folder is looked at afresh after a restart.
QSet<QString> &DemoVaultTagRepair::checked() {
    static QSet<QString> folders;
    return folders;
}

// A definition for another language is refused, since tags are matched by name. Only the outer
// shape is checked here; planRepairSpecs skips entries that are no objects or have no name.
std::optional<Json> DemoVaultTagRepair::parseDefinition(const QString &text, const QString &lang) {
    try {
        const Json json = Json::parse(text.toStdString());
        if (!json.is_object())
            return std::nullopt;
        const auto l = json.find("lang");
        if (l == json.end() || textOf(*l) != lang)
            return std::nullopt;
        const auto tags = json.find("tags");
        if (tags == json.end() || !tags->is_array() || tags->empty())
            return std::nullopt;
        return *tags;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoTagRepair] definition unreadable: ") + errorMessage(e);
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> DemoVaultTagRepair::loadBundledDefinition() {
    const std::optional<QByteArray> bytes = DemoVaultInstaller::readAsset(definitionAsset());
    if (!bytes)
        co_return std::nullopt;
    co_return QString::fromUtf8(*bytes);
}

QCoro::Task<std::optional<QString>> DemoVaultTagRepair::readMarkerLang(QString folder) {
    QFile file(QDir(folder).filePath(DemoVaultInstaller::markerName()));
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    try {
        const Json json = Json::parse(file.readAll().toStdString());
        if (!json.is_object())
            co_return std::nullopt;
        const auto lang = json.find("lang");
        if (lang == json.end())
            co_return std::nullopt;
        const QString text = textOf(*lang);
        if (text.isEmpty())
            co_return std::nullopt;
        co_return text;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[DemoTagRepair] marker unreadable: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

// Selects the specs whose names are live, adds their ancestors and returns them in definition
// order. With A, B (parent A), C (parent B) and D defined and only B live, the walk selects B and
// then A, so the plan is A, B. C and D stay out: children are not followed, and tags the user no
// longer has are not brought back unless a live tag needs them as an ancestor.
Json DemoVaultTagRepair::planRepairSpecs(const Json &specs, const TagService &tags) {
    // The specs by name, a later one replacing an earlier one; the names in definition order.
    QHash<QString, Json> byName;
    QStringList order;
    if (specs.is_array())
        for (const Json &spec : specs) {
            if (!spec.is_object())
                continue;
            const auto n = spec.find("name");
            const QString name = n == spec.end() ? QString() : textOf(*n);
            if (name.isEmpty())
                continue;
            // A repeated name keeps its first position but takes the content of its last spec.
            if (!byName.contains(name))
                order.append(name);
            byName.insert(name, spec);
        }
    QSet<QString> liveNames;
    for (const TagNode &tag : tags.allTags())
        liveNames.insert(tag.name);
    // True when no live tag bears the name but the service finds a tag by it as an id. Such a spec
    // is left out of the plan.
    const auto knownOnlyById = [&](const QString &name) {
        if (liveNames.contains(name))
            return false;
        const std::optional<TagNode> byId = tags.getTag(name);
        return byId.has_value();
    };

    QStringList work;
    for (const QString &name : order)
        if (liveNames.contains(name))
            work.append(name);
    QSet<QString> selected;
    while (!work.isEmpty()) {
        // The list serves as a stack, so the walk goes depth first. The test against selected ends
        // it even when parents form a cycle or a tag is reached by two paths.
        const QString name = work.takeLast();
        if (knownOnlyById(name) || selected.contains(name))
            continue;
        selected.insert(name);
        const Json spec = byName.value(name);
        const auto parents = spec.find("parents");
        if (parents == spec.end() || !parents->is_array())
            continue;
        for (const Json &p : *parents) {
            const QString parent = textOf(p);
            if (!parent.isEmpty() && byName.contains(parent) && !selected.contains(parent))
                work.append(parent);
        }
    }

    // Parents outside the selection are dropped from each spec, so the plan refers only to tags it
    // contains itself. Walking order rather than selected keeps the definition's sequence, which a
    // hash set would not.
    Json plan = Json::array();
    for (const QString &name : order) {
        if (!selected.contains(name))
            continue;
        Json spec = byName.value(name);
        Json parents = Json::array();
        if (const auto p = spec.find("parents"); p != spec.end() && p->is_array())
            for (const Json &parent : *p)
                if (selected.contains(textOf(parent)))
                    parents.push_back(parent);
        spec["parents"] = parents;
        plan.push_back(spec);
    }
    return plan;
}

QCoro::Task<DemoTagRepairResult> DemoVaultTagRepair::maybeRepair(QString vaultFolder, TagService *tags, bool childWindow) {
    if (childWindow || !tags || !tags->isLoaded())
        co_return DemoTagRepairResult::notReady;
    // Made absolute and cleaned so that spellings of one folder, such as with and without a
    // trailing slash, share one entry.
    const QString key = QDir::cleanPath(QFileInfo(vaultFolder).absoluteFilePath());
    if (checked().contains(key))
        co_return DemoTagRepairResult::alreadyHasHierarchy;
    // Entered before the first await, so a second call for the folder while this one is suspended
    // returns at once. Later outcomes leave the entry in place, except when the tags turn out to
    // be unloaded.
    checked().insert(key);

    const std::optional<QString> lang = co_await readMarkerLang(vaultFolder);
    if (!lang)
        co_return DemoTagRepairResult::notDemoVault;
    // A single parent link anywhere is enough to leave the vault alone, so a hierarchy the user
    // has built is not mixed with the definition.
    for (const TagNode &tag : tags->allTags())
        if (!tag.parents.isEmpty())
            co_return DemoTagRepairResult::alreadyHasHierarchy;

    const std::optional<QString> text = co_await loadBundledDefinition();
    const std::optional<Json> definition = text ? parseDefinition(*text, *lang) : std::nullopt;
    if (!definition) {
        qInfo().noquote() << QStringLiteral("[DemoTagRepair] no usable tag definition for lang=") + *lang;
        co_return DemoTagRepairResult::noDefinition;
    }
    const Json plan = planRepairSpecs(*definition, *tags);
    if (plan.empty()) {
        qInfo().noquote() << QStringLiteral("[DemoTagRepair] no vault tag matches the definition");
        co_return DemoTagRepairResult::noDefinition;
    }
    // The tags may have gone (vault closed) while the files were read.
    if (!tags->isLoaded()) {
        // Taking the entry out lets the next call for this folder try again.
        checked().remove(key);
        co_return DemoTagRepairResult::notReady;
    }
    // A batch the caller already opened is joined and left open for the caller to end.
    const bool ownBatch = !tags->isBatchMode();
    if (ownBatch)
        tags->beginBatch();
    TagSpecApplyOutcome outcome;
    // The exception is held back because co_await is not allowed inside a catch handler, and the
    // batch has to be ended on failure too before the error goes on to the caller.
    std::exception_ptr failure;
    try {
        TagSpecApplyOptions options;
        options.keepExistingStyles = true;
        QCoro::Task<TagSpecApplyOutcome> applying = applyTagSpecs(*tags, plan, options);
        outcome = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (ownBatch)
        co_await tags->endBatch();
    if (failure)
        std::rethrow_exception(failure);
    // Counts links over all live tags, not just the planned ones; a tag with two parents adds two.
    qsizetype edges = 0;
    for (const TagNode &tag : tags->allTags())
        edges += tag.parents.size();
    QString line = QStringLiteral("[DemoTagRepair] repaired example vault tag hierarchy (lang=%1): %2 tags applied, "
                                  "%3 created, %4 parent edges")
                       .arg(*lang)
                       .arg(plan.size())
                       .arg(outcome.created)
                       .arg(edges);
    if (!outcome.warnings.isEmpty())
        line += QStringLiteral(", %1 warnings").arg(outcome.warnings.size());
    qInfo().noquote() << line;
    co_return DemoTagRepairResult::repaired;
}

} // namespace zd
