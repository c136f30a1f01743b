/*
 * Runs the whole check of a stored note's JSON and gathers the findings in one ValidationResult.
 * validate goes through header, meta, doc, security, resources, refs and tags in that order; meta
 * and doc are mandatory, the last four are checked if present. The doc branch goes deepest:
 * validateDoc confirms root and blocks, calls V2SpatialRules, then validateBlock for each block,
 * which leads on to validateTextContent and validateSpan for text blocks. A finding is an error or
 * a warning, and isValid looks at errors alone, so warnings reach the caller without failing the
 * note.
 */
#include "core/derived/v2_schema_validator.h"

#include "core/derived/v2_schema_rules.h"
#include "core/derived/v2_schema_meta_rules.h"

#include "models/note/writer_version_gate.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <initializer_list>

namespace zd {

namespace schema_rules {

// Blocks of these types have their content checked as text with spans. For a type left out of this
// list, validateBlock only asks that content is an object.
const char *const kTextBlockTypes[] = {"paragraph", "heading", "blockquote", "code_block", "math_block",
                                       "list_item", "todo_item", "asset", "image_caption"};
// A span kind outside this list is an error, unlike an unknown block type, which gives a warning.
const std::initializer_list<const char *> kSpanKinds = {"bold", "italic", "underline", "strike", "code",
                                                         "superscript", "subscript", "math_inline", "math_inline_new",
                                                         "link", "wiki", "highlight", "text_color", "font_size"};
const std::initializer_list<const char *> kCachePolicies = {"memory", "session", "none"};
const std::initializer_list<const char *> kResourceKinds = {"image", "file", "audio", "video", "web"};
const std::initializer_list<const char *> kRefModes = {"reference", "embed"};
const std::initializer_list<const char *> kTagKinds = {"static", "dynamic"};
// Every source the app writes on an assignment: the user, the AI, a rule and an import.
const std::initializer_list<const char *> kTagSources = {"user", "ai", "rule", "import"};

bool isTextBlockType(const std::string &type) {
    for (const char *t : kTextBlockTypes)
        if (type == t)
            return true;
    return false;
}

// Decides between silence and a warning in validateBlock. The words come from knownBlockTypes(),
// so a type added there is accepted here without further change.
bool isKnownBlockType(const std::string &type) {
    for (const char *t : knownBlockTypes())
        if (type == t)
            return true;
    return false;
}

} // namespace schema_rules

using namespace schema_rules;

// Puts severity, path, message and code on one line, for example "[ValidationSeverity.error]
// doc.root: root must be an array (INVALID_ROOT_TYPE)".
QString ValidationError::toString() const {
    const QString sev = severity == ValidationSeverity::error ? QStringLiteral("error") : QStringLiteral("warning");
    return QStringLiteral("[ValidationSeverity.") + sev + QStringLiteral("] ") + path + QStringLiteral(": ") + message +
           QStringLiteral(" (") + code + QLatin1Char(')');
}

// True for an empty list and for a list of nothing but warnings; a single error is enough to make
// it false.
bool ValidationResult::isValid() const {
    for (const ValidationError &e : errors)
        if (e.severity == ValidationSeverity::error)
            return false;
    return true;
}

// Keeps the findings in the order they were made. The result is empty exactly when isValid() is
// true.
QList<ValidationError> ValidationResult::errorsOnly() const {
    QList<ValidationError> out;
    for (const ValidationError &e : errors)
        if (e.severity == ValidationSeverity::error)
            out.append(e);
    return out;
}

// The one shared validator is built on the first call, and the language makes that first
// construction safe across threads. The reference stays good until the program ends.
const V2SchemaValidator &V2SchemaValidator::instance() {
    static const V2SchemaValidator validator;
    return validator;
}

// Accepts the version 4 layout in either case: the third group must start with 4 and the fourth
// with 8, 9, a or b. "12345678-1234-4234-8234-123456789abc" passes; with "1234" as its third group
// it would fail.
bool V2SchemaValidator::isValidUuid(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

bool V2SchemaValidator::containsSentinels(const QString &text) {
    // Every sentinel lies in the Basic Multilingual Plane outside the surrogates, so one
    // UTF-16 unit is one code point here.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Both ends of the range count, so 0x2061 and 0x2066 are found while 0x2060 and 0x2067
        // pass. One hit is enough to end the search.
        if ((u >= 0x2061 && u <= 0x2066) || u == 0xE000 || u == 0xE001)
            return true;
    }
    return false;
}

ValidationResult V2SchemaValidator::validate(const Json &document) const {
    static const Json empty = Json::object();
    // A document that is not an object is treated as an empty one, so the checks below need no
    // special case. Such input gives five findings: format, schema_version, note_id, missing meta
    // and missing doc.
    const Json &d = document.is_object() ? document : empty;
    ValidationResult result;
    result.errors += validateHeader(d);
    // An explicit null counts as missing. If it went on to validateMeta it would be reported as a
    // wrong type instead.
    if (const Json *meta = member(d, "meta"); !present(meta))
        result.errors.append(finding("MISSING_META", QStringLiteral("meta"), QStringLiteral("meta section is required")));
    else
        result.errors += V2MetaRules::validateMeta(*meta, QStringLiteral("meta"));
    if (const Json *doc = member(d, "doc"); !present(doc))
        result.errors.append(finding("MISSING_DOC", QStringLiteral("doc"), QStringLiteral("doc section is required")));
    else
        result.errors += validateDoc(*doc);
    // The remaining four sections are optional: absent or null gives no finding, and another value
    // of the wrong type is reported by the section's own method.
    if (const Json *v = member(d, "security"); present(v))
        result.errors += validateSecurity(*v);
    if (const Json *v = member(d, "resources"); present(v))
        result.errors += validateResources(*v);
    if (const Json *v = member(d, "refs"); present(v))
        result.errors += validateRefs(*v);
    if (const Json *v = member(d, "tags"); present(v))
        result.errors += validateTags(*v);
    return result;
}

// The three header keys are mandatory and checked independently, so one call can report all of
// them. A missing key is shown as "got: null" in the message.
QList<ValidationError> V2SchemaValidator::validateHeader(const Json &document) const {
    QList<ValidationError> out;
    const Json *format = member(document, "format");
    if (!format || !format->is_string() || format->get_ref<const std::string &>() != "qxnote.primary")
        out.append(finding("INVALID_FORMAT", QStringLiteral("format"),
                           QStringLiteral("format must be \"qxnote.primary\", got: ") + valueText(format)));
    const Json *version = member(document, "schema_version");
    // Compared as a floating number, so both 2 and 2.0 are accepted. The text "2" is not, and
    // neither is 2.5.
    if (!version || !version->is_number() || version->get<double>() != 2.0)
        out.append(finding("INVALID_SCHEMA_VERSION", QStringLiteral("schema_version"),
                           QStringLiteral("schema_version must be 2, got: ") + valueText(version)));
    const Json *noteId = member(document, "note_id");
    if (!noteId || !noteId->is_string() || !isValidUuid(fromStd(noteId->get<std::string>())))
        out.append(finding("INVALID_NOTE_ID", QStringLiteral("note_id"),
                           QStringLiteral("note_id must be a valid UUID, got: ") + valueText(noteId)));
    return out;
}

// Checks the outer shape first and goes into the blocks only when root and blocks can both be
// used. A wrong payload_kind is reported but does not stop the rest.
QList<ValidationError> V2SchemaValidator::validateDoc(const Json &doc) const {
    QList<ValidationError> out;
    if (!doc.is_object()) {
        out.append(finding("INVALID_DOC_TYPE", QStringLiteral("doc"), QStringLiteral("doc must be an object")));
        return out;
    }
    const Json *kind = member(doc, "payload_kind");
    if (!kind || !kind->is_string() || kind->get_ref<const std::string &>() != "blocks_v2_primary")
        out.append(finding("INVALID_PAYLOAD_KIND", QStringLiteral("doc.payload_kind"),
                           QStringLiteral("payload_kind must be \"blocks_v2_primary\"")));
    const Json *root = member(doc, "root");
    const Json *blocks = member(doc, "blocks");
    // Both results are kept so that a bad root and a bad blocks value are reported in the same
    // run, before the return below. Empty containers are fine and give no findings.
    const bool rootOk = root && root->is_array();
    const bool blocksOk = blocks && blocks->is_object();
    if (!rootOk)
        out.append(finding("INVALID_ROOT_TYPE", QStringLiteral("doc.root"), QStringLiteral("root must be an array")));
    if (!blocksOk)
        out.append(finding("INVALID_BLOCKS_TYPE", QStringLiteral("doc.blocks"), QStringLiteral("blocks must be an object")));
    // The steps below compare the two containers with each other, and validateSpatialSections
    // expects a list and a map, so nothing further runs if either is wrong.
    if (!rootOk || !blocksOk)
        return out;
    for (size_t i = 0; i < root->size(); ++i) {
        const Json &id = (*root)[i];
        const QString path = QStringLiteral("doc.root[%1]").arg(i);
        // The type test has to come first, since get_ref throws when the value is not a string. An
        // id that stands twice in root is not looked for here; validateSpatialSections reports it.
        if (!id.is_string())
            out.append(finding("INVALID_ROOT_ID_TYPE", path, QStringLiteral("root ID must be a string")));
        else if (!blocks->contains(id.get_ref<const std::string &>()))
            out.append(finding("ROOT_ID_NOT_IN_BLOCKS", path,
                               QStringLiteral("root ID \"") + fromStd(id.get<std::string>()) +
                                   QStringLiteral("\" not found in blocks")));
    }
    // Runs over the blocks as a whole, before the loop that checks them one at a time. Its
    // findings therefore stand ahead of those from validateBlock in the result.
    out += V2SpatialRules::validateSpatialSections(*root, *blocks);
    for (auto it = blocks->begin(); it != blocks->end(); ++it) {
        const QString key = fromStd(it.key());
        out += validateBlock(*it, key, QStringLiteral("doc.blocks.") + key);
    }
    return out;
}

// `key` is the name under which the block is stored and `path` its place in the document. Id, type
// and content are judged separately, so a wrong id does not hide a wrong content.
QList<ValidationError> V2SchemaValidator::validateBlock(const Json &block, const QString &key,
                                                        const QString &path) const {
    QList<ValidationError> out;
    if (!block.is_object()) {
        out.append(finding("INVALID_BLOCK_TYPE", path, QStringLiteral("block must be an object")));
        return out;
    }
    const Json *id = member(block, "id");
    // The id is stored twice, as the map key and inside the block, and the two must agree. A block
    // stored under "a" with id "b" is reported with both values.
    if (!id || !id->is_string() || fromStd(id->get<std::string>()) != key)
        out.append(finding("BLOCK_ID_MISMATCH", path + QStringLiteral(".id"),
                           QStringLiteral("block id must match key, expected: ") + key + QStringLiteral(", got: ") +
                               valueText(id)));
    const Json *type = member(block, "type");
    bool unknownType = false;
    // Stays empty when the type is missing or invalid. An empty name is no text type, so content
    // is then checked for being an object and no further.
    std::string typeName;
    if (!type || !type->is_string() || type->get_ref<const std::string &>().empty()) {
        out.append(finding("INVALID_BLOCK_TYPE_VALUE", path + QStringLiteral(".type"),
                           QStringLiteral("block type must be a non-empty string, got: ") + valueText(type)));
    } else {
        typeName = type->get<std::string>();
        if (!isKnownBlockType(typeName)) {
            // Only a warning, so a note holding a block type this code does not know can still be
            // valid. The flag also relaxes the content rule below.
            unknownType = true;
            out.append(finding("INVALID_BLOCK_TYPE_VALUE", path + QStringLiteral(".type"),
                               QStringLiteral("block type not known to this version (passed through): ") +
                                   fromStd(typeName),
                               ValidationSeverity::warning));
        }
    }
    const Json *content = member(block, "content");
    // The shape of an unknown type cannot be judged, so missing or null content is accepted for
    // it. Content that is there must still be an object. For a known type, missing content is an
    // error.
    if (unknownType && !present(content))
        return out;
    if (content && content->is_object()) {
        if (isTextBlockType(typeName))
            out += validateTextContent(*content, path + QStringLiteral(".content"));
    } else {
        out.append(finding("INVALID_CONTENT_TYPE", path + QStringLiteral(".content"),
                           QStringLiteral("content must be an object")));
    }
    return out;
}

// Text and spans are both optional. The text is read first because its length is the limit for the
// spans checked afterwards.
QList<ValidationError> V2SchemaValidator::validateTextContent(const Json &content, const QString &path) const {
    QList<ValidationError> out;
    const Json *text = member(content, "text");
    // Remains 0 when the text is missing or not a string. Spans are still checked then, and one
    // that ends after 0 is also reported as going beyond the text.
    qsizetype length = 0;
    if (present(text)) {
        if (!text->is_string()) {
            out.append(finding("INVALID_TEXT_TYPE", path + QStringLiteral(".text"), QStringLiteral("text must be a string")));
        } else {
            const QString value = fromStd(text->get<std::string>());
            // Counts UTF-16 units, not characters or bytes, so span offsets are measured in the
            // same units. One letter followed by one character outside the Basic Multilingual
            // Plane gives a length of 3.
            length = value.size();
            if (containsSentinels(value))
                out.append(finding("SENTINEL_IN_TEXT", path + QStringLiteral(".text"),
                                   QStringLiteral("text contains forbidden sentinel characters")));
        }
    }
    const Json *spans = member(content, "spans");
    if (!present(spans))
        return out;
    if (!spans->is_array()) {
        out.append(finding("INVALID_SPANS_TYPE", path + QStringLiteral(".spans"), QStringLiteral("spans must be an array")));
        return out;
    }
    // Each span is checked on its own against the same length; overlapping or unordered spans give
    // no finding.
    for (size_t i = 0; i < spans->size(); ++i)
        out += validateSpan((*spans)[i], path + QStringLiteral(".spans[%1]").arg(i), length);
    return out;
}

// For a text of length 5, a span from 2 to 5 passes, as does an empty one from 3 to 3. From 4 to 2
// gives SPAN_START_AFTER_END, and from 2 to 6 gives SPAN_BEYOND_TEXT.
QList<ValidationError> V2SchemaValidator::validateSpan(const Json &span, const QString &path,
                                                       qsizetype textLength) const {
    QList<ValidationError> out;
    if (!span.is_object()) {
        out.append(finding("INVALID_SPAN_TYPE", path, QStringLiteral("span must be an object")));
        return out;
    }
    const Json *kind = member(span, "kind");
    if (!present(kind) || !isOneOf(*kind, kSpanKinds))
        out.append(finding("INVALID_SPAN_KIND", path + QStringLiteral(".kind"),
                           QStringLiteral("span kind must be one of ") + setText(kSpanKinds) +
                               QStringLiteral(", got: ") + valueText(kind)));
    const Json *start = member(span, "start");
    const Json *end = member(span, "end");
    // Kept as flags because the order test below may read the two numbers only when both are
    // present and are integers.
    const bool startOk = isNonNegativeInteger(start);
    const bool endOk = isNonNegativeInteger(end);
    if (!startOk)
        out.append(finding("INVALID_SPAN_START", path + QStringLiteral(".start"),
                           QStringLiteral("span start must be a non-negative integer")));
    if (!endOk)
        out.append(finding("INVALID_SPAN_END", path + QStringLiteral(".end"),
                           QStringLiteral("span end must be a non-negative integer")));
    if (startOk && endOk && end->get<qint64>() < start->get<qint64>())
        out.append(finding("SPAN_START_AFTER_END", path, QStringLiteral("span start must be <= end")));
    // Does not depend on start, so an end past the text is reported even if start is missing or
    // wrong. It repeats the tests on end because this line is also reached when end is absent or
    // not an integer.
    if (end && end->is_number_integer() && end->get<qint64>() > textLength)
        out.append(finding("SPAN_BEYOND_TEXT", path + QStringLiteral(".end"), QStringLiteral("span end exceeds text length")));
    return out;
}

// Looks at secondary_lock alone; other keys under security give no findings.
QList<ValidationError> V2SchemaValidator::validateSecurity(const Json &security) const {
    QList<ValidationError> out;
    if (!security.is_object()) {
        out.append(finding("INVALID_SECURITY_TYPE", QStringLiteral("security"), QStringLiteral("security must be an object")));
        return out;
    }
    const Json *lock = member(security, "secondary_lock");
    // A lock that is absent or not an object is passed over in silence. An empty lock object is
    // fine too, since its three keys are optional.
    if (!lock || !lock->is_object())
        return out;
    const QString base = QStringLiteral("security.secondary_lock.");
    if (const Json *v = member(*lock, "required"); present(v) && !v->is_boolean())
        out.append(finding("INVALID_LOCK_REQUIRED", base + QStringLiteral("required"), QStringLiteral("required must be a boolean")));
    if (const Json *v = member(*lock, "title_visible"); present(v) && !v->is_boolean())
        out.append(finding("INVALID_TITLE_VISIBLE", base + QStringLiteral("title_visible"),
                           QStringLiteral("title_visible must be a boolean")));
    if (const Json *v = member(*lock, "cache_policy"); present(v) && !isOneOf(*v, kCachePolicies))
        out.append(finding("INVALID_CACHE_POLICY", base + QStringLiteral("cache_policy"),
                           QStringLiteral("cache_policy must be one of ") + setText(kCachePolicies)));
    return out;
}

// Looks only at the kind of each item. A missing items map, or one that is not an object, ends the
// check without a finding.
QList<ValidationError> V2SchemaValidator::validateResources(const Json &resources) const {
    QList<ValidationError> out;
    if (!resources.is_object()) {
        out.append(finding("INVALID_RESOURCES_TYPE", QStringLiteral("resources"), QStringLiteral("resources must be an object")));
        return out;
    }
    const Json *items = member(resources, "items");
    if (!items || !items->is_object())
        return out;
    for (auto it = items->begin(); it != items->end(); ++it) {
        // An item that is not an object is skipped without a finding, and the remaining items are
        // still checked.
        if (!it->is_object())
            continue;
        if (const Json *kind = member(*it, "kind"); present(kind) && !isOneOf(*kind, kResourceKinds))
            out.append(finding("INVALID_RESOURCE_KIND",
                               QStringLiteral("resources.items.") + fromStd(it.key()) + QStringLiteral(".kind"),
                               QStringLiteral("resource kind must be one of ") + setText(kResourceKinds)));
    }
    return out;
}

// Checks the declared references, which are stored in a map by their id. As with resources, a
// missing map or an entry that is not an object is passed over.
QList<ValidationError> V2SchemaValidator::validateRefs(const Json &refs) const {
    QList<ValidationError> out;
    if (!refs.is_object()) {
        out.append(finding("INVALID_REFS_TYPE", QStringLiteral("refs"), QStringLiteral("refs must be an object")));
        return out;
    }
    const Json *declared = member(refs, "declared");
    if (!declared || !declared->is_object())
        return out;
    for (auto it = declared->begin(); it != declared->end(); ++it) {
        if (!it->is_object())
            continue;
        const QString base = QStringLiteral("refs.declared.") + fromStd(it.key());
        const Json *refId = member(*it, "ref_id");
        // ref_id is mandatory and must repeat the map key exactly, the same rule that
        // validateBlock applies to block ids.
        if (!refId || !refId->is_string() || refId->get_ref<const std::string &>() != it.key())
            out.append(finding("REF_ID_MISMATCH", base + QStringLiteral(".ref_id"), QStringLiteral("ref_id must match key")));
        // A reference without a target object is accepted. Once there is one, its note_id is
        // mandatory and must pass the same UUID test as the note's own id in the header.
        if (const Json *target = member(*it, "target"); target && target->is_object()) {
            const Json *noteId = member(*target, "note_id");
            if (!noteId || !noteId->is_string() || !isValidUuid(fromStd(noteId->get<std::string>())))
                out.append(finding("INVALID_TARGET_NOTE_ID", base + QStringLiteral(".target.note_id"),
                                   QStringLiteral("target note_id must be a valid UUID")));
        }
        if (const Json *mode = member(*it, "mode"); present(mode) && !isOneOf(*mode, kRefModes))
            out.append(finding("INVALID_REF_MODE", base + QStringLiteral(".mode"),
                               QStringLiteral("mode must be one of ") + setText(kRefModes)));
    }
    return out;
}

// Assignments and policy are checked independently: a missing or unusable assignments list does
// not keep the policy from being looked at.
QList<ValidationError> V2SchemaValidator::validateTags(const Json &tags) const {
    QList<ValidationError> out;
    if (!tags.is_object()) {
        out.append(finding("INVALID_TAGS_TYPE", QStringLiteral("tags"), QStringLiteral("tags must be an object")));
        return out;
    }
    if (const Json *assignments = member(tags, "assignments"); assignments && assignments->is_array()) {
        for (size_t i = 0; i < assignments->size(); ++i) {
            const Json &a = (*assignments)[i];
            // Skipped without a finding, but it still counts in the index, so later paths point at
            // the true position in the stored list.
            if (!a.is_object())
                continue;
            const QString base = QStringLiteral("tags.assignments[%1].").arg(i);
            // The one mandatory key of an assignment; kind, source, confidence and confirmed may
            // be absent or null.
            const Json *tagId = member(a, "tag_id");
            if (!tagId || !tagId->is_string() || tagId->get_ref<const std::string &>().empty())
                out.append(finding("INVALID_TAG_ID", base + QStringLiteral("tag_id"),
                                   QStringLiteral("tag_id must be a non-empty string")));
            if (const Json *v = member(a, "kind"); present(v) && !isOneOf(*v, kTagKinds))
                out.append(finding("INVALID_TAG_KIND", base + QStringLiteral("kind"),
                                   QStringLiteral("kind must be one of ") + setText(kTagKinds)));
            if (const Json *v = member(a, "source"); present(v) && !isOneOf(*v, kTagSources))
                out.append(finding("INVALID_TAG_SOURCE", base + QStringLiteral("source"),
                                   QStringLiteral("source must be one of ") + setText(kTagSources)));
            // The number test must stay first, because get<double>() throws on other types and the
            // later parts run only for a number. Both limits are allowed: 0 and 1 pass, 1.2 does
            // not.
            if (const Json *v = member(a, "confidence");
                present(v) && (!v->is_number() || v->get<double>() < 0.0 || v->get<double>() > 1.0))
                out.append(finding("INVALID_CONFIDENCE", base + QStringLiteral("confidence"),
                                   QStringLiteral("confidence must be a number between 0 and 1")));
            if (const Json *v = member(a, "confirmed"); present(v) && !v->is_boolean())
                out.append(finding("INVALID_CONFIRMED", base + QStringLiteral("confirmed"),
                                   QStringLiteral("confirmed must be a boolean")));
        }
    }
    // Both switches are optional, and a value other than true or false is an error: the number 1
    // or the text "true" is reported, null is not.
    if (const Json *policy = member(tags, "policy"); policy && policy->is_object()) {
        if (const Json *v = member(*policy, "dynamic_enabled"); present(v) && !v->is_boolean())
            out.append(finding("INVALID_DYNAMIC_ENABLED", QStringLiteral("tags.policy.dynamic_enabled"),
                               QStringLiteral("dynamic_enabled must be a boolean")));
        if (const Json *v = member(*policy, "allow_multi_parent"); present(v) && !v->is_boolean())
            out.append(finding("INVALID_MULTI_PARENT", QStringLiteral("tags.policy.allow_multi_parent"),
                               QStringLiteral("allow_multi_parent must be a boolean")));
    }
    return out;
}

} // namespace zd
