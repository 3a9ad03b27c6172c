// The main window's form at start, its size for the screen and DPI, its
// fonts and its dragging by the top band.
#include "mainwindow.h"

#include "appstyles.h"
#include "apptypes.h"
#include "autoresize.h"
#include "ui_mainwindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

// The size the form is laid out at; m_viewRatio is the window's base width over kDesignWidth.
constexpr int kDesignWidth = 810;
constexpr int kDesignHeight = 540;
// Presses at most this far below the window's top edge start a drag.
constexpr int kDragBandBottom = 59;
// The help button takes the place of the hidden minimise button.
constexpr int kTitleButtonShift = 41;

constexpr const char* kChineseFamily = "Microsoft YaHei";
constexpr const char* kLatinFamily = "Arial";

// Window width before the DPI rate, for a primary screen of the given width.
int baseWidthForScreen(int screenWidth) {
    // Screens narrower than 1360 get three quarters of their width, wider than 1920 about 42
    // percent, and the rest the design width. A 1280 screen gives 960, a 2560 screen 1080 and a
    // 1600 screen 810.
    if (screenWidth < 1360) return static_cast<int>(screenWidth * 0.75);
    if (screenWidth > 1920) return static_cast<int>(screenWidth * 0.422);
    return kDesignWidth;
}

void setTranslucent(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) widget->setAttribute(Qt::WA_TranslucentBackground);
}

void setColour(QLabel* label, const char* styleSheet, bool centred) {
    label->setStyleSheet(styleSheet);
    if (centred) label->setAlignment(Qt::AlignCenter);
}

void setFonts(std::initializer_list<QWidget*> widgets, const QString& family, int points) {
    for (QWidget* widget : widgets) widget->setFont(QFont(family, points));
}

}  // namespace

void MainWindow::adjustTitleButtons() {
    // Every part of the language menu moves with the help button, so the menu stays under its
    // button.
    ui->myMinButton->hide();
    const std::initializer_list<QWidget*> shifted = {ui->myHelpButton, ui->myLanguageBtn, ui->myLanBackImg,
                                                     ui->myLanguageBtn_2, ui->myLanguageBtn_3};
    for (QWidget* widget : shifted) widget->move(widget->x() + kTitleButtonShift, widget->y());
}

void MainWindow::initUI() {
    // Only the home view shows at start; the working view's labels, progress bar and result
    // buttons stay hidden until a job begins.
    ui->myProcessLabel->hide();
    ui->myStatusLabel->hide();
    ui->myProgressBar->hide();
    ui->myNumLabel->hide();

    ui->mySavePathLabel->setText(tr("保存至：") + m_savePath);
    setTranslucent({ui->myIconlabel, ui->mySavePathLabel, ui->myWarningLabel, ui->myProcessLabel, ui->myStatusLabel,
                    ui->myDescLabel, ui->myNumLabel});

    setColour(ui->myIconlabel, "color:#FFFFFF;", false);
    setColour(ui->myDescLabel, "color:#959AA7;", true);
    setColour(ui->mySavePathLabel, "color:#959AA7;", false);
    setColour(ui->myWarningLabel, "color:#657080;", true);
    setColour(ui->myNumLabel, "color:#959AA7;", false);
    setColour(ui->myProcessLabel, "color:#FFFFFF;", true);
    setColour(ui->myStatusLabel, "color:#FFFFFF;", true);

    ui->myImportBtn->setStyleSheet(AppStyle::kImportButton);
    ui->myPinjieBtn->setStyleSheet(AppStyle::kImportButton);
    ui->myOpenFileBtn->setStyleSheet(AppStyle::kImportButton);
    ui->myModifySavePathBtn->setStyleSheet(AppStyle::kSaveButton);
    ui->myCloseButton->setStyleSheet(AppStyle::kCloseButton);
    ui->myMinButton->setStyleSheet(AppStyle::kMinimiseButton);
    ui->myHelpButton->setStyleSheet(AppStyle::kHelpButton);
    ui->myOutImg->setStyleSheet("border-image:url(:/img/SavePathBackImg.png);");
    ui->myProgressBar->setStyleSheet(
        "QProgressBar{border:0px; background-color: rgb(191, 197, 203); color: transparent;} "
        "QProgressBar::chunk{background:#F03947}");
    ui->myBackBtn->setStyleSheet(AppStyle::kBackButton);
    ui->myIconImg->setStyleSheet("QLabel{border-image:url(:/img/Icon.png);}");
    ui->myBackImg->setStyleSheet("QLabel{border-image:url(:/img/6358.png);}");
    ui->myCancelBtn->setStyleSheet(AppStyle::kCancelButton);
    ui->myLanguageBtn->setStyleSheet(AppStyle::kLanguageClosed);
    ui->myLanBackImg->setStyleSheet("background-color:rgb(23, 30, 45)");
    ui->myLanguageBtn_2->setStyleSheet(AppStyle::kLanguageItem);
    ui->myLanguageBtn_3->setStyleSheet(AppStyle::kLanguageItem);

    ui->myLanBackImg->hide();
    ui->myLanguageBtn_2->hide();
    ui->myLanguageBtn_3->hide();
    ui->myOpenFileBtn->hide();
    ui->myBackBtn->hide();
    ui->myCancelBtn->hide();

    for (QPushButton* button :
         {ui->myImportBtn, ui->myPinjieBtn, ui->myOpenFileBtn, ui->myModifySavePathBtn, ui->myCloseButton,
          ui->myMinButton, ui->myHelpButton, ui->myOutImg, ui->myBackBtn, ui->myCancelBtn, ui->myLanguageBtn})
        button->setFlat(true);
}

double MainWindow::getRateOfSystem() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return 1.0;
    // Logical DPI over 96 is rounded to a scale step: 120 DPI gives 1.25, 144 DPI gives 1.5, and
    // 105 DPI (1.09) falls back to 1.0.
    const double r = screens.first()->logicalDotsPerInch() / 96.0;
    if (r < 1.1) return 1.0;
    if (r < 1.4) return 1.25;
    if (r < 1.6) return 1.5;
    if (r < 1.8) return 1.75;
    return 2.0;
}

void MainWindow::resetSize(bool center) {
    m_systemRate = getRateOfSystem();
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen, sizes are worked out for a 1920 by 1080 screen.
    const QSize screen = primary ? primary->geometry().size() : QSize(1920, 1080);
    const int baseWidth = baseWidthForScreen(screen.width());
    m_viewRatio = baseWidth / static_cast<double>(kDesignWidth);

    // The height keeps the 810:540 design proportion. At 1.25 on a 1920 screen the width is
    // 810*1.25 = 1012 and the height 1012*540/810 = 674.67, cut to 674.
    const int w = static_cast<int>(baseWidth * m_systemRate);
    const int h = static_cast<int>(w * kDesignHeight / static_cast<double>(kDesignWidth));
    setFixedSize(w, h);
    show();

    QPoint topLeft = geometry().topLeft();
    // Centring uses the primary screen's size from its origin; without center the window keeps its
    // current top-left corner.
    if (center) topLeft = QPoint((screen.width() - w) / 2, (screen.height() - h) / 2);
    setGeometry(topLeft.x(), topLeft.y(), w, h);

    show();
    ui->myBackImg->show();
    m_autoResize->doAutoResize();
    show();
    ui->myBackImg->show();
}

void MainWindow::onLogicalDotsPerInchChanged(double) {
    // Sizes, fonts and the elided path are redone in this order, because fonts follow the new
    // m_viewRatio and the elision measures with the new font.
    resetSize(false);
    resetFont(m_language);
    resetTextOfSavePathLabel();
    emit ratioChange(geometry(), m_viewRatio);
}

void MainWindow::resetFont(int lan) {
    // Point sizes follow m_viewRatio, not the DPI rate. At 960 wide the ratio is 1.185, so big
    // text is 21 points and small 16.
    const int big = static_cast<int>(18 * m_viewRatio);
    const int small = static_cast<int>(14 * m_viewRatio);
    // Any language other than LAN_ENGLISH uses the Chinese family.
    const QString family = lan != LAN_ENGLISH ? kChineseFamily : kLatinFamily;

    setFonts({ui->myCancelBtn, ui->myImportBtn, ui->myPinjieBtn, ui->myBackBtn, ui->myOpenFileBtn, ui->myDescLabel,
              ui->myProcessLabel, ui->myStatusLabel},
             family, big);
    setFonts({ui->mySavePathLabel, ui->myWarningLabel}, family, small);
    // The icon label, number label and help button use the Latin family whatever the language.
    setFonts({ui->myIconlabel}, kLatinFamily, big);
    setFonts({ui->myNumLabel, ui->myHelpButton}, kLatinFamily, small);
    // Each language button shows its language in that language's family.
    const bool english = m_language == LAN_ENGLISH;
    setFonts({ui->myLanguageBtn}, english ? kLatinFamily : kChineseFamily, small);
    setFonts({ui->myLanguageBtn_2}, english ? kChineseFamily : kLatinFamily, small);
    setFonts({ui->myLanguageBtn_3}, kChineseFamily, small);
}

void MainWindow::resetTextOfSavePathLabel() {
    QLabel* label = ui->mySavePathLabel;
    QString text = tr("保存至：") + m_savePath;
    const QFontMetrics metrics(label->font());
    // The text is shortened in its middle only when it is wider than the label, keeping both the
    // prefix and the folder's last part visible.
    if (metrics.boundingRect(text).width() > label->width())
        text = metrics.elidedText(text, Qt::ElideMiddle, label->width());
    label->setText(text);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    hideLanguageView();
    // The press point is kept in window coordinates; moving the window to the cursor's global
    // position minus it keeps the cursor over the same spot.
    m_pressPos = event->position().toPoint();
    // A press at y = 40 starts a drag, while one at y = 80 only hides the language view.
    if (m_pressPos.y() <= kDragBandBottom) m_isDragging = true;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_isDragging) move(event->globalPosition().toPoint() - m_pressPos);
}

void MainWindow::mouseReleaseEvent(QMouseEvent*) { m_isDragging = false; }
