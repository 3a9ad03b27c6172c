// The confirmation and notice box of the main window.
#ifndef PARVEX_REMINDERDIALOG_H
#define PARVEX_REMINDERDIALOG_H

#include "scaleddialog.h"

namespace Ui {
class ReminderDialog;
}

class ReminderDialog : public ScaledDialog {
    Q_OBJECT

public:
    explicit ReminderDialog(QWidget* parent = nullptr);
    ~ReminderDialog() override;

    void setDialogType(REMIND_DIALOG_TYPE type);
    void setContentStr(const QString& content);
    void setViewRatio(QRect rect, double ratio);
    void resetFont(double ratio);

    // A confirmation closed without an answer (Escape, the window's close)
    // counts as "no", so the pending cancel is always answered.
    void reject() override;

signals:
    void cancelSignal(bool cancel);

public slots:
    void ratioChange(QRect rect, double ratio);

private slots:
    void on_mySureBtn_clicked();
    void on_myCancelBtn_clicked();
    void on_myCloseBtn_clicked();

private:
    // Emits cancelSignal with the first answer only.
    void answerOnce(bool cancel);

    Ui::ReminderDialog* ui;
    REMIND_DIALOG_TYPE m_type = REMIND_CONFIRM;
    bool m_answered = false;
};

#endif
