// Enumerations shared by the program's window, worker and dialogs.
#ifndef PARVEX_APPTYPES_H
#define PARVEX_APPTYPES_H

// The kind of a job.
enum WORK_TYPE {
    WORK_EXTRACT_ORIGINALS = 0,
    WORK_STITCH = 1,
};

// Codes of the program's own failures, written to the error log like the
// library's result codes (which never take these values).
enum APP_ERROR_CODE {
    // A result the library made could not be filed under the save folder
    // (a full disk, a folder without write permission).
    APP_FILING_FAILED = 9001,
};

// The interface language; also the value of the settings key "language".
enum LAN_TYPE {
    LAN_ENGLISH = 0,
    LAN_SIMPLIFIED_CHINESE = 1,
    LAN_TRADITIONAL_CHINESE = 2,
};

// The two faces of ReminderDialog.
enum REMIND_DIALOG_TYPE {
    REMIND_CONFIRM = 0,
    REMIND_NOTICE = 1,
};

#endif
