#pragma once
// Names of stored attachments: opaque resource ids and their storage extensions.
#include "models/note/legacy_resource_id.h"

#include <QString>

namespace zd {

// The lower-case extension after the last dot when it is 1 to 10 characters of a-z and
// 0-9 and does not contain "vmrk" ("md" becomes "markdown"); else the empty text.
QString storageExtensionFor(const QString &fileName);
// "m_f" + 16 characters of "abcdefghijklmnopqrstuvwxyz234567" from the secure random
// source (drawn again while they contain "vmrk"), then "." + the storage extension.
QString newAttachmentResourceId(const QString &fileName);
bool isOpaqueAttachmentResourceId(const QString &name);

// The resource id an "att://" or "attachment://" link names: its authority, else its path
// without the leading "/", percent-decoded when that decodes; empty for any other link.
QString attachmentResourceIdFromLink(const QString &link);
// The file name of a plain copy handed to another application: `importedName` (the link's
// "qx_name") without path separators, control and invisible characters when something other
// than "." or ".." is left and its storage extension is the resource id's; else the resource
// id's last path component without bidirectional controls.
QString attachmentTempFileName(const QString &importedName, const QString &resourceId);

} // namespace zd
