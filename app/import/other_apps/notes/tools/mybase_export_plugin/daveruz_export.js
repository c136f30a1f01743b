//sValidation=nyfjs
//sCaption=Export for Zodozad Erire...
//sHint=Writes the current database as a folder that Zodozad Erire imports with dates and labels
//sCategory=MainMenu.Share
//sLocaleID=p.DaveruzExport
//sAppVerMin=7.0
//sShortcutKey=

// Each item becomes a folder named after its position in the tree, holding:
//   __defnote.html      the item's note (when it has one)
//   _daveruz_item.json  {"title", "labels", "created", "modified", "note_file",
//                        "attachments": [{"name", "file"}]}; "file" is null when the
//                        attachment could not be written
//   the item's attachments under their own names
// Child items are folders inside their parent's folder. The export's root holds
// _daveruz_export.json, which marks the folder as written by this plug-in.

(function () {
    var xNyf = new CNyfDb(-1);
    if (!xNyf.isOpen()) {
        alert('No database is open.');
        return;
    }
    var sDest = platform.browseForFolder('Choose a folder for the export', '');
    if (!sDest)
        return;
    var xRoot = new CLocalFile(sDest);
    xRoot.append('Zodozad Erire export');
    xRoot.createDirectory();

    var nItems = 0, nFailed = 0;

    function jsonText(v) { return JSON.stringify(v, null, 2); }
    function isoTime(t) {
        try { return t ? new Date(t).toISOString() : null; } catch (e) { return null; }
    }
    function safeName(s) {
        s = String(s || '').replace(/[\\\/:*?"<>|\x00-\x1f]/g, '_').replace(/^\.+/, '_');
        return s.length ? s.substring(0, 120) : 'untitled';
    }

    function exportItem(sSsgPath, xDir, sCode) {
        var xItemDir = new CLocalFile(xDir.toString());
        xItemDir.append(sCode);
        xItemDir.createDirectory();
        var sTitle = xNyf.getFolderHint(sSsgPath) || '';
        var vLabels = [];
        try { vLabels = (xNyf.getItemLabels ? xNyf.getItemLabels(sSsgPath) : '').split(/[;,]/); } catch (e) {}
        var vAttachments = [];
        var sNoteFile = null;
        var vFiles = xNyf.listFiles(sSsgPath) || [];
        for (var i = 0; i < vFiles.length; ++i) {
            var sName = vFiles[i];
            var xSrc = new CLocalFile(sSsgPath); xSrc.append(sName);
            var bNote = /^__defnote\.|^__rtf$/i.test(sName);
            var sOut = bNote ? '__defnote.html' : safeName(sName);
            var xOut = new CLocalFile(xItemDir.toString()); xOut.append(sOut);
            var bOk = false;
            try {
                if (bNote) {
                    var sHtml = xNyf.loadUtf8Text(xSrc.toString());
                    bOk = xOut.saveUtf8(sHtml) >= 0;
                } else {
                    bOk = xNyf.exportFile(xSrc.toString(), xOut.toString()) >= 0;
                }
            } catch (e) { bOk = false; }
            if (bNote) {
                if (bOk) sNoteFile = sOut;
            } else {
                vAttachments.push({ name: sName, file: bOk ? sOut : null });
                if (!bOk) ++nFailed;
            }
        }
        var xInfo = new CLocalFile(xItemDir.toString()); xInfo.append('_daveruz_item.json');
        xInfo.saveUtf8(jsonText({
            title: sTitle,
            labels: vLabels.map(function (s) { return String(s).replace(/^\s+|\s+$/g, ''); })
                           .filter(function (s) { return s.length > 0; }),
            created: isoTime(xNyf.getCreateTime ? xNyf.getCreateTime(sSsgPath) : null),
            modified: isoTime(xNyf.getModifyTime ? xNyf.getModifyTime(sSsgPath) : null),
            note_file: sNoteFile,
            attachments: vAttachments
        }));
        ++nItems;
        var vKids = xNyf.listFolders(sSsgPath) || [];
        for (var k = 0; k < vKids.length; ++k) {
            var xKid = new CLocalFile(sSsgPath); xKid.append(vKids[k]);
            exportItem(xKid.toString(), xItemDir, vKids[k]);
        }
    }

    var vTop = xNyf.listFolders('/Organizer/data') || [];
    for (var t = 0; t < vTop.length; ++t) {
        var xTop = new CLocalFile('/Organizer/data'); xTop.append(vTop[t]);
        exportItem(xTop.toString(), xRoot, vTop[t]);
    }
    var xMarker = new CLocalFile(xRoot.toString()); xMarker.append('_daveruz_export.json');
    xMarker.saveUtf8(jsonText({ format: 'daveruz-mybase-export', version: 1, items: nItems,
                                exported: new Date().toISOString() }));
    alert('Exported ' + nItems + ' items' + (nFailed ? (', ' + nFailed + ' attachments could not be written') : '')
          + '.\nImport the folder "' + xRoot.toString() + '" in Zodozad Erire.');
})();
