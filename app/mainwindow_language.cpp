// The main window's languages: loading a catalogue, renewing the texts and
// the language drop-down.
#include "mainwindow.h"

#include "appstyles.h"
#include "apptypes.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

QString catalogueName(int lan) {
    if (lan == LAN_TRADITIONAL_CHINESE) return QStringLiteral(":/Parvex_ch_traditional.qm");
    if (lan != LAN_ENGLISH) return QStringLiteral(":/Parvex_ch_simple.qm");
    return QStringLiteral(":/Parvex_en.qm");
}

// Qt's own catalogue of the language, for the texts of Qt's dialogs and
// standard buttons; English needs none.
QString qtCatalogueName(int lan) {
    if (lan == LAN_ENGLISH) return QString();
    return lan == LAN_TRADITIONAL_CHINESE ? QStringLiteral("qtbase_zh_TW") : QStringLiteral("qtbase_zh_CN");
}

struct LanguageButtonTexts {
    const char* current;
    const char* second;
    const char* third;
};

// The closed button names the current language; the two buttons of the
// drop-down name the other two.
LanguageButtonTexts languageButtonTexts(int lan) {
    if (lan == LAN_ENGLISH) return {"En   ", "中", "繁"};
    if (lan == LAN_SIMPLIFIED_CHINESE) return {"中   ", "En", "繁"};
    return {"繁   ", "En", "中"};
}

}  // namespace

// Each translator is taken out of the application before it is loaded
// again, so switching languages never installs it twice. Beside the
// program's catalogue, Qt's own one of the language is installed where Qt
// keeps its translations; without it Qt's dialogs stay English.
void MainWindow::initUiByLanguage(int lan) {
    QCoreApplication::removeTranslator(m_translator);
    if (m_translator->load(catalogueName(lan))) QCoreApplication::installTranslator(m_translator);
    QCoreApplication::removeTranslator(m_qtTranslator);
    const QString qtCatalogue = qtCatalogueName(lan);
    if (!qtCatalogue.isEmpty() && m_qtTranslator->load(qtCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_qtTranslator);
    resetFont(lan);
    retranslateUi();
}

void MainWindow::retranslateUi() {
    const LanguageButtonTexts buttons = languageButtonTexts(m_language);
    ui->myLanguageBtn->setText(QString::fromUtf8(buttons.current));
    ui->myLanguageBtn_2->setText(QString::fromUtf8(buttons.second));
    ui->myLanguageBtn_3->setText(QString::fromUtf8(buttons.third));

    ui->myDescLabel->setText(tr("可获取或拼接相机中拍摄原图"));
    ui->myImportBtn->setText(tr("获取原图"));
    ui->myPinjieBtn->setText(tr("拼接图片"));
    ui->myWarningLabel->setText(tr("提示：禁止将相机路径设置为保存路径，以免相机损坏"));
    ui->myBackBtn->setText(tr("返回"));
    resetTextOfSavePathLabel();

    const int done = static_cast<int>(m_finishedCount);
    if (m_status == SomeFailedView)
        setFailStatusLabel(done, m_workType);
    else if (m_status == AllSucceededView)
        setSuccessStatusLabel(done, m_workType);
    else if (m_status == WorkingView)
        setProcessLabel(done, m_workType);
}

void MainWindow::hideLanguageView() {
    if (!ui->myLanBackImg->isHidden()) setLanguageViewOpen(false);
}

void MainWindow::on_myLanguageBtn_clicked() { setLanguageViewOpen(ui->myLanBackImg->isHidden()); }

// The drop-down is open exactly when its background is shown.
void MainWindow::setLanguageViewOpen(bool open) {
    ui->myLanguageBtn->setStyleSheet(open ? AppStyle::kLanguageOpen : AppStyle::kLanguageClosed);
    ui->myLanBackImg->setVisible(open);
    ui->myLanguageBtn_2->setVisible(open);
    ui->myLanguageBtn_3->setVisible(open);
}

void MainWindow::on_myLanguageBtn_2_clicked() {
    hideLanguageView();
    switchLanguage(m_language == LAN_ENGLISH ? LAN_SIMPLIFIED_CHINESE : LAN_ENGLISH);
}

void MainWindow::on_myLanguageBtn_3_clicked() {
    hideLanguageView();
    switchLanguage(m_language == LAN_ENGLISH || m_language == LAN_SIMPLIFIED_CHINESE ? LAN_TRADITIONAL_CHINESE
                                                                                     : LAN_SIMPLIFIED_CHINESE);
}

void MainWindow::switchLanguage(int lan) {
    m_language = lan;
    saveConfigure("language", QString::number(m_language));
    initUiByLanguage(m_language);
}
