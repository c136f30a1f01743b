#pragma once
// One tag recommended for a note, and what recommends tags: the local rules and the AI.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

namespace zd {

// Provider details of a recommendation, in the order the provider gave them.
using TagEvidence = QList<std::pair<QString, QVariant>>;

// "{key: value, key: value}", lists written as "[a, b]".
QString tagEvidenceText(const TagEvidence &evidence);

struct TagRecommendation {
    // An existing tag's id, or the proposed name of a tag not made yet.
    QString tagId;
    std::optional<QString> suggestedName;
    double confidence = 0;
    // "rule" or "ai".
    QString source;
    QStringList reasons;
    TagEvidence evidence;
    QDateTime createdAt = QDateTime::currentDateTime();

    TagRecommendation withSource(const QString &newSource) const;
    QString toString() const;
};

class TagRecommendationProvider {
public:
    virtual ~TagRecommendationProvider() = default;
    virtual QString providerId() const = 0;
    virtual QCoro::Task<QList<TagRecommendation>> suggest(QString content, QStringList currentTagIds, QString noteId,
                                                          QString title) = 0;
};

} // namespace zd
