/*
 * Builds the main window's confirmation or notice box from its generated form, styles it, and
 * reports a confirmation's answer through cancelSignal. setDialogType chooses the buttons: Sure
 * and Cancel for REMIND_CONFIRM, the single close button for any other type. Sure emits true;
 * Cancel, or any reject of a confirmation, emits false. answerOnce lets only the first of these
 * through, because a button's close() can go on into reject(), and that must not add a second,
 * contrary answer.
 */
#include "reminderdialog.h"

#include "ui_reminderdialog.h"

ReminderDialog::ReminderDialog(QWidget* parent) : ScaledDialog(parent), ui(new Ui::ReminderDialog) {
    ui->setupUi(this);
    initScaling();

    ui->myTitleLabel->setStyleSheet("color:#566578");
    ui->myContentLabel->setStyleSheet("color:white");
    ui->myContentLabel->setWordWrap(true);
    ui->myCancelBtn->setStyleSheet("border-image:url(:/img/Reminder_Cancel.png);color: white;");
    ui->mySureBtn->setStyleSheet("border-image:url(:/img/Reminder_Sure.png);color: white;");
    ui->myBackImg->setStyleSheet("QLabel{border-image:url(:/img/Reminder_Background.png);}");
    ui->myBtnBackImg->setStyleSheet("QLabel{border-image:url(:/img/Reminder_BtnBack.png);}");
    ui->myCloseBtn->setStyleSheet("border-image:url(:/img/Reminder_IKnow.png);color: white;");
}

ReminderDialog::~ReminderDialog() { delete ui; }

void ReminderDialog::setDialogType(REMIND_DIALOG_TYPE type) {
    m_type = type;
    // Only REMIND_CONFIRM asks a question; every other type is a notice with one close button.
    const bool confirm = type == REMIND_CONFIRM;
    ui->myCancelBtn->setVisible(confirm);
    ui->mySureBtn->setVisible(confirm);
    ui->myCloseBtn->setVisible(!confirm);
}

void ReminderDialog::setContentStr(const QString& content) { ui->myContentLabel->setText(content); }

void ReminderDialog::setViewRatio(QRect rect, double ratio) {
    resetFont(ratio);
    place(rect, ratio);
}

void ReminderDialog::ratioChange(QRect rect, double ratio) { setViewRatio(rect, ratio); }

void ReminderDialog::resetFont(double ratio) {
    const double r = clampedFontRatio(ratio);
    const QString family = languageFamily();
    // The title is based on 14 points and the body text and button captions on 16, all scaled by
    // the same clamped ratio.
    setScaledFont(ui->myTitleLabel, family, 14, r);
    const std::initializer_list<QWidget*> bodyWidgets = {ui->myContentLabel, ui->myCancelBtn, ui->mySureBtn,
                                                         ui->myCloseBtn};
    for (QWidget* widget : bodyWidgets) setScaledFont(widget, family, 16, r);
}

void ReminderDialog::answerOnce(bool cancel) {
    // m_answered is never cleared, so one dialog object answers at most once over its whole life.
    if (m_answered) return;
    m_answered = true;
    emit cancelSignal(cancel);
}

void ReminderDialog::reject() {
    // A notice has no pending question, so closing it emits nothing.
    if (m_type == REMIND_CONFIRM) answerOnce(false);
    ScaledDialog::reject();
}

void ReminderDialog::on_mySureBtn_clicked() {
    // The answer is emitted before close(), so the reject() that close() can reach finds
    // m_answered set and does not also emit false.
    answerOnce(true);
    close();
}

void ReminderDialog::on_myCancelBtn_clicked() {
    answerOnce(false);
    close();
}

void ReminderDialog::on_myCloseBtn_clicked() { close(); }
