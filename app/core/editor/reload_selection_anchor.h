#pragma once
// What a reload keeps of the caret: the selection anchor saved before a full reload, the
// outcome of a merge in place, and the mapping of a saved selection onto a new document.
#include "folivane/model/document_position.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct ReloadAnchor {
    std::optional<folivane::DocumentSelection> selection;
    int bodyIndex = -1;
    bool hadFocus = false;
};

struct ReloadInPlaceResult {
    bool userEditsKept = false;
    int replaced = 0;
    int inserted = 0;
    int deleted = 0;
    qint64 gen = 0;
    QString toString() const;
};

// Block records of body nodes by id, as JSON text, in document order: the common ancestor of
// a merge.
struct ReloadBase {
    QStringList ids;
    QHash<QString, QString> json;
    bool isEmpty() const { return ids.isEmpty(); }
    void add(const QString &id, const QString &text) {
        if (!json.contains(id))
            ids << id;
        json.insert(id, text);
    }
};

// One position made valid for the document; none when its node is gone.
std::optional<folivane::DocumentPosition> clampPosition(const folivane::MutableDocument &document,
                                                        const folivane::DocumentPosition &position);
// A saved selection mapped onto a reloaded document; without one, a caret at the start of
// the body node at the saved index.
std::optional<folivane::DocumentSelection> resolveReloadSelection(const folivane::MutableDocument &document, int bodyIndex,
                                                                  const std::optional<folivane::DocumentSelection> &selection);

} // namespace zd
