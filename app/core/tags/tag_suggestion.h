#pragma once
// The records of the machine-local tag caches: a tag suggested for a note, and a tag domain
// (a named group of tags with its label, icon and colours) with the service that keeps the
// open vault's domains.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

enum class TagSuggestionState { proposed, accepted, rejected, expired, superseded };
QString tagSuggestionStateName(TagSuggestionState s);

struct TagSuggestion {
    QString tagId;
    std::optional<QString> suggestedName;
    double confidence = 0;
    std::optional<QString> source;
    std::optional<QString> evidence;
    TagSuggestionState state = TagSuggestionState::proposed;
    qint64 proposedAt = 0;
    std::optional<qint64> decidedAt;
    std::optional<QString> supersededBy;
    std::optional<QString> tagName;
    std::optional<QString> reason;

    bool isPending() const { return state == TagSuggestionState::proposed; }
    Json toJson() const;
    // `nowMs` stands in for an absent "proposed_at". Throws FormatError for a wrong type.
    static TagSuggestion fromJson(const Json &obj, qint64 nowMs);
};

enum class DomainSource { ai, rule, user };

struct TagDomain {
    QString id;
    QString label;
    QString labelEn;
    std::optional<QString> iconName;
    std::optional<qint64> colorLight;
    std::optional<qint64> colorDark;
    QStringList tagIds;
    DomainSource source = DomainSource::ai;
    double confidence = 0.8;
    qint64 sortOrder = 999;

    Json toJson() const;
    static TagDomain fromJson(const Json &obj);
};

// The open vault's tag domains, read and written through the tag service's file access.
class TagDomainService : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<QCoro::Task<void>(QString key, QString json)>;
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;

    static TagDomainService &instance();

    // Keeps the writer and reader, empties the list and reads the vault's domains. A
    // damaged file is logged and leaves the list empty.
    QCoro::Task<void> loadForVault(Writer writer, Reader reader);
    // Forgets the vault's domains and file access.
    void unload();
    QCoro::Task<void> setDomains(QList<TagDomain> domains);
    QList<TagDomain> domains() const;

signals:
    void changed();

private:
    QList<TagDomain> m_domains;
    Writer m_writer;
    Reader m_reader;
    quint64 m_generation = 0;
};

} // namespace zd
