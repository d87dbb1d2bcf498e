# Build-time defaults of the settings that an environment variable may override at run time.
# Shared by the main build and the Windows reader's, so both carry the same values.
set(QW_DEFAULT_DB_PASSWORD "608251" CACHE STRING "Database password of every book (six digits); QWBOOK_DB_PASSWORD overrides")
set(QW_DEFAULT_TEXT_KEY "QWBK" CACHE STRING "Default page-text key (four letters); QWBOOK_TEXT_KEY overrides")
set(QW_DEFAULT_MASTER_DIGEST "" CACHE STRING "MD5 hex of the master edit password, empty for none; QWBOOK_MASTER_DIGEST overrides")
set(QW_DEFAULT_UPDATE_PRIMARY "http://www.qwbook.example" CACHE STRING "Base address of the site that serves Upgrade.txt; QWBOOK_UPDATE_PRIMARY overrides")
set(QW_DEFAULT_UPDATE_MIRROR "http://mirror.qwbook.example" CACHE STRING "Base address of the mirror of Upgrade.txt; QWBOOK_UPDATE_MIRROR overrides")
set(QW_DEFAULT_SETTINGS_NAMES QW_DEFAULT_DB_PASSWORD QW_DEFAULT_TEXT_KEY QW_DEFAULT_MASTER_DIGEST
    QW_DEFAULT_UPDATE_PRIMARY QW_DEFAULT_UPDATE_MIRROR)
