/*
 * Builds the frameless main window in a fixed order: form, title buttons, settings, automatic
 * resizing, then language. resetSize needs the AutoResize made after setupUi, and initUiByLanguage
 * needs both translators. Also holds the help, close and minimise buttons and the status lines of
 * the working and result views.
 */
#include "mainwindow.h"

#include "appstyles.h"
#include "apptypes.h"
#include "autoresize.h"
#include "jobworker.h"
#include "mydialog.h"
#include "resulttext.h"
#include "ui_mainwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTranslator>

namespace {
constexpr const char* kWindowObjectName = "Parvex factory";
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      m_library(panoweaveLibrary()),
      m_fileDialogs(FileDialogs::qtDialogs()) {
    setObjectName(kWindowObjectName);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    ui->setupUi(this);
    adjustTitleButtons();

    initConfiguration();

    // Made from the window's size right after setupUi, before resetSize fixes a new size.
    m_autoResize = new AutoResize(this, static_cast<float>(width()), static_cast<float>(height()));
    m_autoResize->setAutoResizeFlag(AutoResize::LabelKind | AutoResize::ButtonKind | AutoResize::ComboBoxKind |
                                    AutoResize::ProgressBarKind);
    m_autoResize->pushAllResizeItem();
    resetSize(true);

    // Only the first screen's DPI change is followed, the same screen whose DPI getRateOfSystem
    // reads.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        connect(screens.first(), &QScreen::logicalDotsPerInchChanged, this, &MainWindow::onLogicalDotsPerInchChanged);

    initUI();

    m_translator = new QTranslator(nullptr);
    m_qtTranslator = new QTranslator(nullptr);
    initUiByLanguage(m_language);
}

// A job still running (the window closed by other means than its disabled
// close button) is stopped after its current file and waited for before
// anything it reports to is destroyed.
MainWindow::~MainWindow() {
    // TimerThread's destructor sets g_timerStop and waits out the current tick of up to 500 ms.
    delete m_timerThread;
    delete m_worker;
    delete ui;
    delete m_autoResize;
    delete m_translator;
    delete m_qtTranslator;
}

void MainWindow::on_myHelpButton_clicked() {
    hideLanguageView();
    MyDialog dialog;
    dialog.setLanType(static_cast<LAN_TYPE>(m_language));
    dialog.setFontRatio(geometry(), m_viewRatio);
    // The open dialog follows DPI changes; the connection ends when the dialog on the stack is
    // destroyed.
    connect(this, &MainWindow::ratioChange, &dialog, &MyDialog::ratioChange);
    dialog.exec();
}

void MainWindow::on_myCloseButton_clicked() {
    hideLanguageView();
    close();
}

void MainWindow::on_myMinButton_clicked() {
    hideLanguageView();
    showMinimized();
}

void MainWindow::setProcessLabel(int done, int type) {
    const QString action = type == WORK_STITCH ? tr("个文件正在拼接中") : tr("个文件正在获取中");
    // For example, 3 done of 10 files reads "3/10" followed by the stitching or fetching text.
    ui->myProcessLabel->setText(QString::number(done) + "/" + QString::number(m_fileList.size()) + action);
}

void MainWindow::setSuccessStatusLabel(int okCnt, int type) {
    ui->myStatusLabel->setText(successResultLine(m_language, type, static_cast<unsigned>(okCnt)));
    ui->myResultImg->setStyleSheet(AppStyle::kSuccessImage);
    ui->myOpenFileBtn->setText(type == WORK_STITCH ? tr("查看图片") : tr("查看原图"));
}

void MainWindow::setFailStatusLabel(int okCnt, int type) {
    // Every file not counted as filed counts as failed: 10 files with 7 filed report 3 failures.
    const int failed = m_fileList.size() - okCnt;
    ui->myStatusLabel->setText(
        failureResultLine(m_language, type, static_cast<unsigned>(okCnt), static_cast<unsigned>(failed)));
    ui->myResultImg->setStyleSheet(AppStyle::kFailImage);
    ui->myOpenFileBtn->setText(tr("查看图片"));
}
