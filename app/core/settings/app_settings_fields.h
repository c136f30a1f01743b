#pragma once
// The table of every settings field: type, name, default, the object of section "app"
// it is stored in (TOP for the section itself) and its key there. The record, its copy
// patch and its JSON form are generated from this one list. MEMORY fields are never
// written; SPECIAL fields are read and written by hand.
// X(type, name, default, object, key)

#define ZD_APP_SETTINGS_FIELDS(X)                                                              \
    /* theme, language and interface */                                                        \
    X(QString, themeMode, QStringLiteral("system"), TOP, "themeMode")                          \
    X(QString, locale, QStringLiteral("system"), TOP, "locale")                                \
    X(bool, editorNightPaper, false, TOP, "editorNightPaper")                                  \
    X(bool, sectionsEnabled, true, TOP, "sectionsEnabled")                                     \
    X(bool, enableMultiTab, true, TOP, "enableMultiTab")                                       \
    X(bool, enableWelcomePanel, true, TOP, "enableWelcomePanel")                               \
    X(bool, alwaysShowMenuBar, false, TOP, "alwaysShowMenuBar")                                \
    X(int, toolboxLastTab, 0, TOP, "toolboxLastTab")                                           \
    X(bool, toolboxHandleIntroShown, false, TOP, "toolboxHandleIntroShown")                    \
    X(bool, inkTextRecognition, true, TOP, "inkTextRecognition")                               \
    X(QString, nearbyDeviceName, QString(), TOP, "nearbyDeviceName")                           \
    X(bool, dizudaAutoUpdate, false, TOP, "dizudaAutoUpdate")                                  \
    X(bool, previewVisible, false, TOP, "previewVisible")                                      \
    X(QString, previewMode, QStringLiteral("wysiwyg"), TOP, "previewMode")                     \
    X(QString, markdownExportPolicy, QStringLiteral("onIdle"), TOP, "markdownExportPolicy")    \
    X(int, markdownExportIdleMs, 1200, TOP, "markdownExportIdleMs")                            \
    X(QString, mobileNavSelectedInkStyle, QStringLiteral("ink"), TOP, "mobileNavSelectedInkStyle") \
    X(QString, diagramTheme, QStringLiteral("modern"), TOP, "diagramTheme")                    \
    X(QStringList, latexFavoriteIds, QStringList(), TOP, "latexFavoriteIds")                   \
    X(bool, smartPunctuation, true, TOP, "smartPunctuation")                                   \
    X(bool, linkHoverPreview, true, TOP, "linkHoverPreview")                                   \
    X(bool, editorShowFooterStats, true, TOP, "editorShowFooterStats")                         \
    X(bool, headerMetaPinned, true, TOP, "headerMetaPinned")                                   \
    X(bool, tagAssistantEnabled, false, TOP, "tagAssistantEnabled")                            \
    X(QString, tagSortMode, QStringLiteral("custom"), TOP, "tagSortMode")                      \
    X(bool, clearClipboardOnExit, false, TOP, "clearClipboardOnExit")                          \
    X(int, clearClipboardAfterSeconds, 0, TOP, "clearClipboardAfterSeconds")                   \
    X(bool, devModeEnabled, false, TOP, "devModeEnabled")                                      \
    X(bool, storageLogEnabled, false, TOP, "storageLogEnabled")                                \
    X(bool, primaryJsonEnabled, true, TOP, "primaryJsonEnabled")                               \
    X(QStringList, globalFavoritePackIds, QStringList(), TOP, "globalFavoritePackIds")         \
    X(bool, canvasSmartGuides, true, TOP, "canvasSmartGuides")                                 \
    X(QString, canvasLayoutGeneration, QStringLiteral("v1"), TOP, "canvasLayoutGeneration")    \
    X(bool, enableDecorationSync, true, TOP, "enableDecorationSync")                           \
    X(bool, pageInkEnabled, true, TOP, "pageInkEnabled")                                       \
    X(bool, pageInkNativePencilKit, true, TOP, "pageInkNativePencilKit")                       \
    X(bool, pageInkStylusAutoEnter, false, TOP, "pageInkStylusAutoEnter")                      \
    X(QString, pageInkFingerInput, QStringLiteral("auto"), TOP, "pageInkFingerInput")          \
    X(double, pageInkToolbarDx, 0.0, TOP, "pageInkToolbarDx")                                  \
    X(double, pageInkToolbarDy, 0.0, TOP, "pageInkToolbarDy")                                  \
    X(bool, pageInkToolbarVertical, false, TOP, "pageInkToolbarVertical")                      \
    X(bool, iosTextUndoBridgeV2, true, TOP, "iosTextUndoBridgeV2")                             \
    X(bool, mleOldDeviceHintShown, false, TOP, "mleOldDeviceHintShown")                        \
    X(bool, materialLibraryBackupHintDismissed, false, TOP, "materialLibraryBackupHintDismissed") \
    /* first-use hints */                                                                      \
    X(bool, firstUseHintsEnabled, true, TOP, "firstUseHintsEnabled")                           \
    X(bool, blockDragHintShown, false, TOP, "blockDragHintShown")                              \
    X(bool, pageInkGestureHintShown, false, TOP, "pageInkGestureHintShown")                    \
    X(bool, sectionOverviewHintShown, false, TOP, "sectionOverviewHintShown")                  \
    X(bool, graphLinkSourceHintSeen, false, TOP, "graphLinkSourceHintSeen")                    \
    X(int, aiGhostHintShownCount, 0, TOP, "aiGhostHintShownCount")                             \
    X(bool, welcomeTourShown, false, TOP, "welcomeTourShown")                                  \
    X(OptString, graphLayout, std::nullopt, TOP, "graphLayout")                                \
    X(OptString, graphLinkSource, std::nullopt, TOP, "graphLinkSource")                        \
    X(bool, graphAiSendNoticeSeen, false, TOP, "graphAiSendNoticeSeen")                        \
    /* tabs */                                                                                 \
    X(QStringList, openedNotePaths, QStringList(), TOP, "openedNotePaths")                     \
    X(int, lastActiveTabIndex, 0, TOP, "lastActiveTabIndex")                                   \
    /* window */                                                                               \
    X(bool, rememberWindowLayout, true, WINDOW, "remember")                                    \
    X(OptDouble, mainWindowX, std::nullopt, WINDOW, "x")                                       \
    X(OptDouble, mainWindowY, std::nullopt, WINDOW, "y")                                       \
    X(OptDouble, mainWindowWidth, std::nullopt, WINDOW, "width")                               \
    X(OptDouble, mainWindowHeight, std::nullopt, WINDOW, "height")                             \
    X(OptBool, mainWindowMaximized, std::nullopt, WINDOW, "maximized")                         \
    /* vaults and security */                                                                  \
    X(bool, openLastVaultOnLaunch, true, TOP, "openLastVaultOnLaunch")                         \
    X(QString, vaultUnlockMode, QStringLiteral("password"), TOP, "vaultUnlockMode")            \
    X(StringMap, vaultUnlockModes, StringMap(), TOP, "vaultUnlockModes")                       \
    X(QString, npCachePolicy, QStringLiteral("session"), TOP, "npCachePolicy")                 \
    X(int, npIdleTimeoutMinutes, 0, TOP, "npIdleTimeoutMinutes")                               \
    X(int, autoLockMinutes, 15, TOP, "autoLockMinutes")                                        \
    X(bool, forceReauthOnSwitch, false, TOP, "forceReauthOnSwitch")                            \
    X(QStringList, recoveryKeyLaterMarks, QStringList(), TOP, "recoveryKeyLaterMarks")         \
    X(QStringList, exampleVaultPasswordOffered, QStringList(), TOP, "exampleVaultPasswordOffered") \
    X(int, sandboxMigrationDismissCount, 0, SANDBOX, "dismissCount")                           \
    X(bool, sandboxMigrationDontShowAgain, false, SANDBOX, "dontShowAgain")                    \
    /* backups */                                                                              \
    X(bool, autoBackupEnabled, true, TOP, "autoBackupEnabled")                                 \
    X(int, autoBackupHour, 3, TOP, "autoBackupHour")                                           \
    X(int, autoBackupMinute, 0, TOP, "autoBackupMinute")                                       \
    X(int, backupKeepDays, 14, TOP, "backupKeepDays")                                          \
    X(OptString, backupDir, std::nullopt, TOP, "backupDir")                                    \
    X(int, backupMaxCount, 0, TOP, "backupMaxCount")                                           \
    X(int, backupZipLevel, 6, TOP, "backupZipLevel")                                           \
    X(bool, notifyOnBackup, false, TOP, "notifyOnBackup")                                      \
    X(bool, backupRetryOnFail, true, TOP, "backupRetryOnFail")                                 \
    X(bool, backupOnEveryOpen, true, TOP, "backupOnEveryOpen")                                 \
    /* notifications and updates */                                                            \
    X(bool, systemNotificationsEnabled, true, NOTIFICATIONS, "enabled")                        \
    X(QString, notificationPrivacyLevel, QStringLiteral("strict"), NOTIFICATIONS, "privacyLevel") \
    X(bool, autoCheckUpdates, true, UPDATE_CHECK, "autoCheck")                                 \
    X(qint64, lastUpdateCheckMs, 0, UPDATE_CHECK, "lastCheckMs")                               \
    /* images */                                                                               \
    X(bool, imageCompressionEnabled, true, IMAGE_COMPRESSION, "enabled")                       \
    X(bool, imageAutoCompress, false, IMAGE_COMPRESSION, "autoCompress")                       \
    X(int, imageCompressionQuality, 80, IMAGE_COMPRESSION, "quality")                          \
    X(int, imageCompressionThresholdKb, 500, IMAGE_COMPRESSION, "thresholdKb")                 \
    /* editor */                                                                               \
    X(OptString, editorFontFamily, std::nullopt, EDITOR, "family")                             \
    X(double, editorFontSize, 16.5, EDITOR, "size")                                            \
    X(double, editorLineHeight, 1.7, EDITOR, "lineHeight")                                     \
    X(bool, editorLigatures, true, EDITOR, "ligature")                                         \
    X(QString, editorFontColorHex, QStringLiteral("#2A3420"), EDITOR, "fontColor")             \
    X(bool, editorLined, false, EDITOR, "lined")                                               \
    X(QString, editorLineColorHex, QStringLiteral("#CDD9B4"), EDITOR, "lineColor")             \
    X(QString, editorLineStyle, QStringLiteral("solid"), EDITOR, "lineStyle")                  \
    X(QString, editorPaperStyle, QStringLiteral("blank"), EDITOR, "paperStyle")                \
    X(QString, editorPaperColorHex, QStringLiteral("#EFF3E8"), EDITOR, "paperColorHex")        \
    X(QString, editorTextAlign, QStringLiteral("left"), EDITOR, "textAlign")                   \
    X(bool, editorFirstLineIndent, false, EDITOR, "firstLineIndent")                          \
    X(QString, editorLayoutMode, QStringLiteral("modern"), EDITOR, "layoutMode")               \
    X(bool, showMiniToolbar, true, EDITOR, "showMiniToolbar")                                  \
    X(QString, orderedListStyle, QStringLiteral("simple"), EDITOR, "orderedListStyle")         \
    X(QString, listBreakBehavior, QStringLiteral("headingOnly"), EDITOR, "listBreakBehavior")  \
    X(QString, editorCustomPresets, QStringLiteral("[]"), EDITOR, "customPresets")             \
    /* page layout */                                                                          \
    X(QString, pageSizeMode, QStringLiteral("adaptive"), PAGE_LAYOUT, "sizeMode")              \
    X(QString, pagePaperPreset, QStringLiteral("A4"), PAGE_LAYOUT, "paperPreset")              \
    X(QString, pageOrientation, QStringLiteral("portrait"), PAGE_LAYOUT, "orientation")        \
    X(double, pageMarginMm, 25.4, PAGE_LAYOUT, "marginMm")                                         \
    X(double, pageMarginTopMm, 25.4, PAGE_LAYOUT, "marginTopMm")                                   \
    X(double, pageMarginRightMm, 25.4, PAGE_LAYOUT, "marginRightMm")                               \
    X(double, pageMarginBottomMm, 25.4, PAGE_LAYOUT, "marginBottomMm")                             \
    X(double, pageMarginLeftMm, 25.4, PAGE_LAYOUT, "marginLeftMm")                                 \
    X(double, pageWidthMm, 210.0, PAGE_LAYOUT, "widthMm")                                      \
    X(double, pageHeightMm, 297.0, PAGE_LAYOUT, "heightMm")                                    \
    X(bool, pageLimitLineWidth, false, PAGE_LAYOUT, "limitLineWidth")                          \
    X(QString, headerDensity, QStringLiteral("comfortable"), PAGE_LAYOUT, "headerDensity")     \
    /* search */                                                                               \
    X(double, searchWeightTitle, 5.0, WEIGHTS, "title")                                        \
    X(double, searchWeightTag, 3.0, WEIGHTS, "tag")                                            \
    X(double, searchWeightBody, 1.0, WEIGHTS, "body")                                          \
    X(double, searchWeightPin, 0.5, WEIGHTS, "pin")                                            \
    X(QString, semanticPrecision, QStringLiteral("balanced"), SEMANTIC_SEARCH, "precision")    \
    X(int, semanticMaxResults, 20, SEMANTIC_SEARCH, "maxResults")                              \
    X(double, semanticTitleBonus, 0.15, SEMANTIC_SEARCH, "titleBonus")                         \
    X(double, semanticBodyBonus, 0.05, SEMANTIC_SEARCH, "bodyBonus")                           \
    X(bool, calFilterNotes, true, CALENDAR_FILTERS, "notes")                                   \
    X(bool, calFilterReminders, true, CALENDAR_FILTERS, "reminders")                           \
    X(bool, calFilterDueDates, true, CALENDAR_FILTERS, "dueDates")                             \
    /* note history and chat history */                                                        \
    X(bool, historyEnabled, true, NOTE_HISTORY, "enabled")                                     \
    X(int, historyMaxEntriesPerNote, 100, NOTE_HISTORY, "maxEntriesPerNote")                   \
    X(int, historyRetentionDays, 90, NOTE_HISTORY, "retentionDays")                            \
    X(int, historyMinIntervalSeconds, 30, NOTE_HISTORY, "minIntervalSeconds")                  \
    X(int, historyCheckpointIntervalMinutes, 5, NOTE_HISTORY, "checkpointIntervalMinutes")     \
    X(bool, chatHistoryEnabled, true, CHAT_HISTORY, "enabled")                                 \
    X(int, chatHistoryRetentionDays, 90, CHAT_HISTORY, "retentionDays")                        \
    X(int, chatHistoryMaxSessions, 100, CHAT_HISTORY, "maxSessions")                           \
    /* AI */                                                                                   \
    X(bool, aiEnabled, false, AI, "enabled")                                                   \
    X(QString, aiProviderType, QStringLiteral("ollama"), AI, "providerType")                   \
    X(QString, aiBaseUrl, QStringLiteral("http://localhost:11434"), AI, "baseUrl")             \
    X(QString, aiModel, QString(), AI, "model")                                                \
    X(bool, aiFailoverEnabled, false, AI, "failoverEnabled")                                   \
    X(QString, aiBackupProviderType, QString(), AI, "backupProviderType")                      \
    X(QString, aiBackupBaseUrl, QString(), AI, "backupBaseUrl")                                \
    X(QString, aiBackupModel, QString(), AI, "backupModel")                                    \
    X(bool, aiVisionEnabled, false, AI, "visionEnabled")                                       \
    X(double, aiTemperature, 0.7, AI, "temperature")                                           \
    X(int, aiMaxTokens, 2048, AI, "maxTokens")                                                 \
    X(QString, aiEmbeddingModel, QString(), AI, "embeddingModel")                              \
    X(QString, aiEmbeddingProviderType, QString(), AI, "embeddingProviderType")                \
    X(QString, aiEmbeddingBaseUrl, QString(), AI, "embeddingBaseUrl")                          \
    X(QString, aiTranslateTargetLang, QString(), AI, "translateTargetLang")                    \
    X(QString, writingSuggestionSource, QStringLiteral("auto"), AI, "writingSuggestionSource") \
    X(bool, dizudaEnabled, false, AI, "dizudaEnabled")                                         \
    X(bool, dizudaUnlimitedRounds, false, AI, "dizudaUnlimitedRounds")                         \
    X(bool, aiCapsuleEnabled, false, AI, "capsuleEnabled")                                     \
    X(bool, aiGhostTextEnabled, true, AI, "ghostTextEnabled")                                  \
    X(bool, aiRagWritingEnabled, false, AI, "ragWritingEnabled")                               \
    X(bool, aiThinkingEnabled, false, AI, "thinkingEnabled")                                   \
    X(int, aiRagTopK, 5, AI, "ragTopK")                                                        \
    X(bool, aiChatActionsExpanded, false, AI, "chatActionsExpanded")                           \
    X(double, aiChatHistoryRailW, -1.0, AI, "chatHistoryRailW")                                \
    X(double, aiChatPanelX, -1.0, AI, "chatPanelX")                                            \
    X(double, aiChatPanelY, -1.0, AI, "chatPanelY")                                            \
    X(double, aiChatPanelW, -1.0, AI, "chatPanelW")                                            \
    X(double, aiChatPanelH, -1.0, AI, "chatPanelH")                                            \
    X(bool, aiAgentApiEnabled, false, AI, "agentApiEnabled")                                   \
    X(int, aiAgentApiPort, 9721, AI, "agentApiPort")                                           \
    X(bool, aiAgentApiAllowRemote, false, AI, "agentApiAllowRemote")                           \
    X(bool, aiAgentApiAllowRead, true, AI, "agentApiAllowRead")                                \
    X(bool, aiAgentApiAllowCreate, true, AI, "agentApiAllowCreate")                            \
    X(bool, aiAgentApiAllowModify, true, AI, "agentApiAllowModify")                            \
    X(bool, aiAgentApiAllowDelete, false, AI, "agentApiAllowDelete")                           \
    X(bool, aiAgentApiConsentGiven, false, AI, "agentApiConsentGiven")                         \
    X(bool, aiAgentApiPaused, false, AI, "agentApiPaused")                                     \
    X(StringSet, aiAgentApiDisabledVaults, StringSet(), AI, "agentApiDisabledVaults")          \
    X(QStringList, aiAgentApiAllowedOrigins, QStringList(), AI, "agentApiAllowedOrigins")      \
    X(bool, aiToolCallingEnabled, false, TOP, "aiToolCallingEnabled")                          \
    X(int, aiMaxToolRounds, 10, TOP, "aiMaxToolRounds")                                        \
    X(int, aiContextCharLimit, 8000, TOP, "aiContextCharLimit")                                \
    X(OptString, activeAiProfileId, std::nullopt, TOP, "activeAiProfileId")                    \
    X(OptString, activeAiBackupProfileId, std::nullopt, TOP, "activeAiBackupProfileId")        \
    X(OptString, activeAiEmbeddingProfileId, std::nullopt, TOP, "activeAiEmbeddingProfileId")  \
    /* secrets: in memory only, taken from an older file's "ai" object when present */        \
    X(QString, aiApiKey, QString(), MEMORY, "apiKey")                                          \
    X(QString, aiBackupApiKey, QString(), MEMORY, "backupApiKey")                              \
    X(QString, aiEmbeddingApiKey, QString(), MEMORY, "embeddingApiKey")                        \
    X(QString, aiAgentApiToken, QString(), MEMORY, "agentApiToken")                            \
    /* sync */                                                                                 \
    X(QString, syncProvider, QStringLiteral("webdav"), TOP, "syncProvider")                    \
    X(OptString, webdavUrl, std::nullopt, TOP, "webdavUrl")                                    \
    X(OptString, webdavUser, std::nullopt, TOP, "webdavUser")                                  \
    X(bool, webdavSkipCertVerification, false, TOP, "webdavSkipCertVerification")             \
    X(OptString, localFolderPath, std::nullopt, TOP, "localFolderPath")                        \
    X(OptString, lanHubHost, std::nullopt, TOP, "lanHubHost")                                  \
    X(OptInt, lanHubPort, std::nullopt, TOP, "lanHubPort")                                     \
    X(OptString, lanHubFingerprint, std::nullopt, TOP, "lanHubFingerprint")                    \
    X(bool, lanHubServeEnabled, false, TOP, "lanHubServeEnabled")                              \
    X(OptString, lanHubRepoPath, std::nullopt, TOP, "lanHubRepoPath")                          \
    X(OptString, activeWebdavProfileId, std::nullopt, TOP, "activeWebdavProfileId")            \
    X(JsonList, extraSyncBindings, JsonList(), SPECIAL, "extraSyncBindings")                   \
    X(JsonList, connectionProfiles, JsonList(), SPECIAL, "connectionProfiles")                 \
    /* note kinds */                                                                           \
    X(JsonMap, kindThemes, JsonMap(), SPECIAL, "kindThemes")                                   \
    X(KindCustomizationMap, kindCustomizations, KindCustomizationMap(), SPECIAL, "kindCustomizations")
