// Start-up settings of the main window: the program's folders and the three
// keys of "config.ini".
#include "mainwindow.h"

#include "apppaths.h"
#include "apptypes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr const char* kConfigFileName = "config.ini";

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

void makeFolder(const QString& path) {
    if (!QDir(path).exists()) QDir().mkpath(path);
}

// The settings value of "language": "0", "1" or "2"; any other text, which the
// program never writes, falls back to English.
int languageFromText(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok && value >= LAN_ENGLISH && value <= LAN_TRADITIONAL_CHINESE) return value;
    return LAN_ENGLISH;
}

}  // namespace

void MainWindow::initConfiguration() {
    const QString tempDataPath = temporaryDataFolder();
    makeFolder(tempDataPath);

    m_dataPath = dataFolder();
    qDebug() << "\nwork path:" << m_dataPath;
    makeFolder(m_dataPath);

    const QString configFolder = m_dataPath + "config/";
    makeFolder(configFolder);
    m_configPath = configFolder + kConfigFileName;

    moveOldConfiguration(tempDataPath + kConfigFileName);

    if (QFile::exists(m_configPath)) {
        readConfiguration();
    } else {
        m_picPath = desktopFolder();
        setDefaultDestPath();
        setDefaultLanguage();
    }
}

// Older versions kept "config.ini" in the temporary data folder. It is copied
// into the config folder when none is there yet, and deleted once the config
// folder holds a settings file; a failed copy leaves it for the next start.
void MainWindow::moveOldConfiguration(const QString& oldConfigPath) {
    if (!QFile::exists(oldConfigPath)) return;
    qDebug() << "config 存在: " << oldConfigPath;
    if (!QFile::exists(m_configPath)) {
        qDebug() << "拷贝到当前配置文件路径：" << m_configPath;
        if (!QFile::copy(oldConfigPath, m_configPath)) return;
    }
    QFile::remove(oldConfigPath);
}

// Each key falls back to its own default when it is missing or empty.
void MainWindow::readConfiguration() {
    const QSettings settings(m_configPath, QSettings::IniFormat);
    m_picPath = settings.value("picPath").toString();
    if (m_picPath.isEmpty()) m_picPath = desktopFolder();
    m_savePath = settings.value("savePath").toString();
    if (m_savePath.isEmpty()) setDefaultDestPath();
    const QString language = settings.value("language").toString();
    if (language.isEmpty())
        setDefaultLanguage();
    else
        m_language = languageFromText(language);
}

void MainWindow::saveConfigure(const QString& key, const QString& value) {
    QSettings settings(m_configPath, QSettings::IniFormat);
    settings.setValue(key, QVariant(value));
}

void MainWindow::setDefaultDestPath() {
    m_savePath = m_dataPath + "FileStorage/";
    makeFolder(m_savePath);
}

void MainWindow::setDefaultLanguage() {
    const QLocale::Territory territory = QLocale().territory();
    if (territory == QLocale::China)
        m_language = LAN_SIMPLIFIED_CHINESE;
    else if (territory == QLocale::Taiwan || territory == QLocale::HongKong || territory == QLocale::Macao)
        m_language = LAN_TRADITIONAL_CHINESE;
    else
        m_language = LAN_ENGLISH;
}
