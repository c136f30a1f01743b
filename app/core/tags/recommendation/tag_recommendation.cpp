/*
 * Copies recommendations under a new source and renders them and their evidence as text, keeping
 * the evidence in its given order.
 */
#include "core/tags/recommendation/tag_recommendation.h"

namespace zd {

namespace {

QString valueText(const QVariant &v) {
    if (v.typeId() == QMetaType::QStringList)
        return QLatin1Char('[') + v.toStringList().join(QStringLiteral(", ")) + QLatin1Char(']');
    // Seventeen significant digits let a double be read back exactly, at the price of texts like
    // 0.10000000000000001 for 0.1.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

} // namespace

QString tagEvidenceText(const TagEvidence &evidence) {
    QStringList parts;
    for (const auto &[key, value] : evidence)
        parts.append(key + QStringLiteral(": ") + valueText(value));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Leaves the original untouched. The copy gets a fresh creation time, while reasons, evidence and
// confidence carry over.
TagRecommendation TagRecommendation::withSource(const QString &newSource) const {
    TagRecommendation r = *this;
    r.source = newSource;
    r.createdAt = QDateTime::currentDateTime();
    return r;
}

QString TagRecommendation::toString() const {
    return QStringLiteral("TagRecommendation(tagId: ") + tagId + QStringLiteral(", confidence: ") +
           QString::number(confidence, 'f', 2) + QStringLiteral(", source: ") + source + QStringLiteral(", reasons: [") +
           reasons.join(QStringLiteral(", ")) + QStringLiteral("])");
}

} // namespace zd
