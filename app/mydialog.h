// The version dialog that the help button opens.
#ifndef PARVEX_MYDIALOG_H
#define PARVEX_MYDIALOG_H

#include "scaleddialog.h"

namespace Ui {
class MyDialog;
}

class MyDialog : public ScaledDialog {
    Q_OBJECT

public:
    explicit MyDialog(QWidget* parent = nullptr);
    ~MyDialog() override;

    void setFontRatio(QRect rect, double ratio);
    void resetFont(double ratio);

public slots:
    // Does the same as setFontRatio, for connecting to a window's ratio changes.
    void ratioChange(QRect rect, double ratio);

private slots:
    void on_closeBtn_clicked();
    void on_myOkBtn_clicked();

private:
    // Owned by the dialog and deleted in its destructor.
    Ui::MyDialog* ui;
};

#endif
