#pragma once
// The notes package of some notes as bytes, for senders that hand it on (a nearby transfer,
// a share as a file): the export service runs with the notes package format over the
// loaders given.
#include "export/models/export_context.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace zd {

// `inputs` names the notes and the loaders (format is set here). Raises ZdError "Cannot
// package note <title>: <reason>" when any note cannot be exported (a package is never
// handed on without a note that was asked for), the rendering's error, and
// CancelledException when the run was cancelled.
QCoro::Task<QByteArray> renderNotesPackageBytes(ExportContext::Inputs inputs);

} // namespace zd
