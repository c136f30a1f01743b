#pragma once
// The statistics behind one inferred parent link (how often the two tags occur together on
// notes), with the choice to confirm the link as a manual one or never to infer it again.
#include "core/tags/tag_graph.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace zd {

class TagService;

enum class InferenceAction { confirm, block };

// Completes with the user's choice, or none (cancelled or dismissed). Changes nothing.
QCoro::Task<std::optional<InferenceAction>> showInferenceEvidenceDialog(const TagService &tags, QWidget *context,
                                                                        QString childId, InferredEdge edge,
                                                                        QString parentId);

// The line of a tag's note total: "name: 1 note" / "name: 3 notes" in the current language.
QString inferenceNoteTotalText(const QString &name, qint64 count);
// A fraction as a percentage with one decimal ("75.0%").
QString inferencePercentText(double fraction);

} // namespace zd
