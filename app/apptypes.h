// Enumerations shared by the program's window, worker and dialogs.
#ifndef PARVEX_APPTYPES_H
#define PARVEX_APPTYPES_H

// The kind of a job.
enum WORK_TYPE {
    WORK_EXTRACT_ORIGINALS = 0,
    WORK_STITCH = 1,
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
