#pragma once
// Checks a decoded stored note document ("qxnote.primary", schema version 2) against the
// rules of its format and reports every finding at once, each with a stable code, the JSON
// path where it was found, a message and a severity. Errors make a document invalid;
// warnings mark content that is tolerated (a block type this version passes through).
// The rules for "meta" (decorations, style override) and for section layouts live in
// v2_schema_meta_rules.h; validate runs them in their place.
#include "utils/json_util.h"

#include <QList>
#include <QString>

namespace zd {

enum class ValidationSeverity { error, warning };

struct ValidationError {
    QString code;
    QString path;
    QString message;
    ValidationSeverity severity = ValidationSeverity::error;

    // "[ValidationSeverity.error] doc.root[0]: root ID must be a string (INVALID_ROOT_ID_TYPE)"
    QString toString() const;
    bool operator==(const ValidationError &) const = default;
};

struct ValidationResult {
    QList<ValidationError> errors; // both severities, in the order the checks ran

    bool isValid() const;
    QList<ValidationError> errorsOnly() const;
};

// Stateless and reentrant: one instance serves every thread.
class V2SchemaValidator {
public:
    static const V2SchemaValidator &instance();

    // Never raises for a malformed document: every deviation becomes a finding. A document
    // that is not an object gives the findings of an empty one.
    ValidationResult validate(const Json &document) const;

    QList<ValidationError> validateHeader(const Json &document) const;
    QList<ValidationError> validateDoc(const Json &doc) const;
    QList<ValidationError> validateBlock(const Json &block, const QString &key, const QString &path) const;
    QList<ValidationError> validateTextContent(const Json &content, const QString &path) const;
    QList<ValidationError> validateSpan(const Json &span, const QString &path, qsizetype textLength) const;
    QList<ValidationError> validateSecurity(const Json &security) const;
    QList<ValidationError> validateResources(const Json &resources) const;
    QList<ValidationError> validateRefs(const Json &refs) const;
    QList<ValidationError> validateTags(const Json &tags) const;

    // A version-4 UUID with the RFC 4122 variant, in either letter case.
    static bool isValidUuid(const QString &text);
    // U+2061 to U+2066 or U+E000 to U+E001.
    static bool containsSentinels(const QString &text);
};

} // namespace zd
