#pragma once
// The colours of the tag chips on a note's thumbnail, from the open vault's tag styles. A
// drawing takes a copy of the colours of its own tags before it waits for anything, so a
// vault that closes or changes meanwhile leaves the drawing as it began.
#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

namespace zd {

class TagService;

// The primary colours of some tags, for light and for dark paper, by the text the chip shows
// (a tag's name, or its id when the tag is unknown).
class VaultThumbnailTagColors final : public ThumbnailTagColors {
public:
    // Each text is looked up as a tag id, else as the name of a live tag; texts of neither
    // get no colour (the chip hashes one).
    static std::shared_ptr<const VaultThumbnailTagColors> snapshot(const TagService &tags, const QStringList &tagTexts);
    std::optional<QColor> primaryColor(const QString &tag, bool lightPaper) const override;

private:
    struct Pair {
        QColor light;
        QColor dark;
    };
    QHash<QString, Pair> m_colors;
};

// Where the thumbnail service takes tag colours from.
class ThumbnailTagColorSource {
public:
    virtual ~ThumbnailTagColorSource() = default;
    // Null when no vault's tags are at hand.
    virtual std::shared_ptr<const ThumbnailTagColors> colorsFor(const QStringList &tagTexts) = 0;
};

// Where the process's source finds the open vault's tag service (null while no vault is
// open); the vault wiring sets it when a vault opens.
void setThumbnailTagStyleSource(std::function<const TagService *()> tags);

// The open vault's tag service: the one given, else the one set above.
class VaultThumbnailTagColorSource final : public ThumbnailTagColorSource {
public:
    explicit VaultThumbnailTagColorSource(std::function<const TagService *()> tags = {}) : m_tags(std::move(tags)) {}
    std::shared_ptr<const ThumbnailTagColors> colorsFor(const QStringList &tagTexts) override;

private:
    std::function<const TagService *()> m_tags;
};

} // namespace zd
