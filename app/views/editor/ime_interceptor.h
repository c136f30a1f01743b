#pragma once
// Stands between the platform's input method and the document's input client: drops stale
// composing regions, clamps impossible ranges, turns smart punctuation back into plain
// characters on request, refuses batches that refer to text the editor does not have, and
// hands failures to the editor's recovery.
#include "folivane/input/ime_decorators.h"

#include <QRegularExpression>

#include <functional>
#include <optional>

namespace zd {

class DaveruzImeDeltaInterceptor final : public folivane::DeltaTextInputClientDecorator {
public:
    using Delta = folivane::TextEditingDelta;

    bool undoSmartPunctuation = false;
    std::function<void(const QString &)> onImeCorruption;
    std::function<void()> onBeforeDeltaBatch;
    bool applyingTextBatch = false;
    std::function<void()> onTextBatchChanged;

    void updateEditingValueWithDeltas(const std::vector<Delta> &deltas) override;

    static std::optional<QString> previewNewText(const Delta &delta);
    static Delta rebuildDeltaWithRanges(const Delta &delta, const folivane::TextSelection &selection,
                                        const folivane::TextEditingRange &composing);
    static bool batchInsertsText(const std::vector<Delta> &deltas);
    static QString deSmartPunctuation(const QRegularExpressionMatch &match);
    static const QRegularExpression &smartPattern();

private:
    void setApplying(bool on);
};

std::optional<int> maxImeOffsetReferencedByDelta(const folivane::TextEditingDelta &delta);
int imeDeltaLengthChange(const folivane::TextEditingDelta &delta);
bool imeDeltasReferenceOutOfRange(const std::vector<folivane::TextEditingDelta> &deltas, const QString &text);
QString describeImeDeltaShapes(const std::vector<folivane::TextEditingDelta> &deltas);

} // namespace zd
