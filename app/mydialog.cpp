/*
 * Builds the version dialog: each widget gets its image or colour style, the progress bar, release
 * note and update labels start hidden, and the label shows the program version. setFontRatio and
 * the ratioChange slot place the dialog and then rescale its fonts; both buttons only close it.
 */
#include "mydialog.h"

#include "ui_mydialog.h"

namespace {
constexpr const char* kProgramVersion = "1.1.0.0";
constexpr const char* kProgressBarStyle =
    "QProgressBar{border:0px; background-color: rgb(191, 197, 203); color: transparent;} "
    "QProgressBar::chunk{background:#F03947}";
}  // namespace

MyDialog::MyDialog(QWidget* parent) : ScaledDialog(parent), ui(new Ui::MyDialog) {
    ui->setupUi(this);
    initScaling();

    ui->myIconImg->setStyleSheet("border-image:url(:/img/VersionIcon.png);");
    ui->myTitleLabel->setStyleSheet("color:#959AA7;");
    ui->closeBtn->setStyleSheet("border-image:url(:/img/VersionCloseBtn.png);");
    ui->myVersionLabel->setStyleSheet("color:#FFFFFF;");
    ui->myOkBtn->setStyleSheet("border-image:url(:/img/VersionOkBtn.png);color: white;");
    ui->myBackgroundImg->setStyleSheet("border-image:url(:/img/VersionBackImg.png);");
    ui->progressBar->setStyleSheet(kProgressBarStyle);
    ui->btnBackImg->setStyleSheet("border-image:url(:/img/VersionOkBtnBack.png);");

    ui->progressBar->hide();
    ui->releaseNote->hide();
    ui->updateStateLabel->hide();
    ui->downloadLabel->hide();

    ui->myVersionLabel->setText(tr("当前版本：") + kProgramVersion);
}

MyDialog::~MyDialog() { delete ui; }

// The dialog is placed before its fonts are rescaled.
void MyDialog::setFontRatio(QRect rect, double ratio) {
    place(rect, ratio);
    resetFont(ratio);
}

void MyDialog::ratioChange(QRect rect, double ratio) { setFontRatio(rect, ratio); }

void MyDialog::resetFont(double ratio) {
    const double r = clampedFontRatio(ratio);
    // In English the title and version fonts are two points larger than in Chinese; the OK button
    // is always Arial 18.
    const bool english = m_lanType == LAN_ENGLISH;
    setScaledFont(ui->myTitleLabel, languageFamily(), english ? 16 : 14, r);
    setScaledFont(ui->myVersionLabel, languageFamily(), english ? 18 : 16, r);
    setScaledFont(ui->myOkBtn, "Arial", 18, r);
}

void MyDialog::on_closeBtn_clicked() { close(); }

void MyDialog::on_myOkBtn_clicked() { close(); }
