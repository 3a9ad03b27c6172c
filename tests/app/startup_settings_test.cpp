// Start-up of the main window: the program's folders, "config.ini", the
// move of an older copy from the temporary folder, per-key defaults and the
// default language from the locale.
#include "apptestsupport.h"
#include "apptypes.h"
#include "mainwindow.h"

#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

// Each private slot builds a MainWindow and checks the folders, files and values its constructor
// leaves behind. Qt Test calls init() before and cleanup() after every test function and every
// data row.
class StartupSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Every case and data row gets its own FreshUser. The default locale is Chinese-free English
    // in Singapore, which defaultLanguageFollowsTerritory maps to LAN_ENGLISH, so tests that set
    // no locale expect English.
    void init() {
        m_user = std::make_unique<FreshUser>();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Singapore));
    }
    // Resetting the pointer destroys this case's FreshUser before the next init() creates a new
    // one.
    void cleanup() { m_user.reset(); }

    // This is a first start with no settings on disk. The window creates the temporary, "config"
    // and "FileStorage" folders but must not write config.ini. The defaults are the desktop for
    // pictures, "FileStorage/" (with its trailing slash) for saving, and English from init's
    // locale.
    void firstStartCreatesFoldersAndWritesNoSettings() {
        MainWindow window;
        QVERIFY(QDir(m_user->temporaryDataFolder()).exists());
        QVERIFY(QDir(m_user->dataFolder() + "config").exists());
        QVERIFY(QDir(m_user->dataFolder() + "FileStorage").exists());
        QVERIFY(!QFile::exists(m_user->configFile()));
        QCOMPARE(window.dataPath(), m_user->dataFolder());
        QCOMPARE(window.configPath(), m_user->configFile());
        QCOMPARE(window.picPath(), m_user->desktop());
        QCOMPARE(window.savePath(), m_user->dataFolder() + "FileStorage/");
        QCOMPARE(window.language(), int(LAN_ENGLISH));
    }

    // Opening the language list and picking its second entry writes config.ini with the single key
    // language=1. No other default is written alongside it.
    void switchingLanguageWritesOnlyThatKey() {
        MainWindow window;
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn_2"), Qt::LeftButton);
        QVERIFY(QFile::exists(m_user->configFile()));
        const QSettings settings(m_user->configFile(), QSettings::IniFormat);
        QCOMPARE(settings.allKeys(), QStringList{"language"});
        QCOMPARE(settings.value("language").toString(), QString("1"));
    }

    // The rows cover which files exist at start; the case with neither file is
    // firstStartCreatesFoldersAndWritesNoSettings. In every row the older file is gone afterwards.
    void olderSettingsFileIsMoved_data() {
        QTest::addColumn<bool>("oldPresent");
        QTest::addColumn<bool>("currentPresent");
        QTest::addColumn<QString>("expectedSavePath");
        QTest::addColumn<bool>("oldRemains");
        QTest::newRow("old only: copied, deleted, used") << true << false << "/old/save" << false;
        QTest::newRow("both: old deleted, current used") << true << true << "/current/save" << false;
        QTest::newRow("current only: used") << false << true << "/current/save" << false;
    }
    // The older file says language=2 and the current one language=1, so language() shows which
    // file was read. In row "both", savePath is /current/save and language is 1, yet the older
    // file is still deleted. config.ini exists afterwards in every row.
    void olderSettingsFileIsMoved() {
        QFETCH(bool, oldPresent);
        QFETCH(bool, currentPresent);
        QFETCH(QString, expectedSavePath);
        QFETCH(bool, oldRemains);
        if (oldPresent) QVERIFY(writeTextFile(m_user->oldConfigFile(), "[General]\nsavePath=/old/save\nlanguage=2\n"));
        if (currentPresent)
            QVERIFY(writeTextFile(m_user->configFile(), "[General]\nsavePath=/current/save\nlanguage=1\n"));

        MainWindow window;
        QCOMPARE(window.savePath(), expectedSavePath);
        QCOMPARE(QFile::exists(m_user->oldConfigFile()), oldRemains);
        QVERIFY(QFile::exists(m_user->configFile()));
        QCOMPARE(window.language(), currentPresent ? 1 : 2);
    }

    // The config folder cannot take the copy (a file stands in its place):
    // the older file must survive for a later start.
    void failedCopyKeepsOlderSettingsFile() {
        QVERIFY(writeTextFile(m_user->oldConfigFile(), "[General]\nsavePath=/old/save\n"));
        // A plain file named "config" blocks the config folder, so the copy fails. The window then
        // uses the FileStorage default rather than /old/save.
        QVERIFY(writeTextFile(m_user->dataFolder() + "config", "not a folder"));

        MainWindow window;
        QVERIFY(QFile::exists(m_user->oldConfigFile()));
        QCOMPARE(window.savePath(), m_user->dataFolder() + "FileStorage/");
    }

    // "<desktop>" and "<default save>" are markers the test function replaces with the user's
    // desktop and dataFolder + "FileStorage/". Each row breaks one key (empty savePath, missing
    // picPath, non-number, 7 or -1 for language) while the file's other keys still apply.
    void eachKeyFallsBackByItself_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("picPath");
        QTest::addColumn<QString>("savePath");
        QTest::addColumn<int>("language");
        const QString desktop = "<desktop>";
        const QString defaultSave = "<default save>";
        QTest::newRow("picPath set, savePath empty")
            << QByteArray("[General]\npicPath=/pictures\nsavePath=\nlanguage=0\n") << "/pictures" << defaultSave
            << int(LAN_ENGLISH);
        QTest::newRow("savePath set, picPath missing") << QByteArray("[General]\nsavePath=/results\nlanguage=1\n")
                                                       << desktop << "/results" << int(LAN_SIMPLIFIED_CHINESE);
        QTest::newRow("language 2") << QByteArray("[General]\nlanguage=2\n") << desktop << defaultSave
                                    << int(LAN_TRADITIONAL_CHINESE);
        QTest::newRow("language not a number")
            << QByteArray("[General]\nlanguage=x\n") << desktop << defaultSave << int(LAN_ENGLISH);
        QTest::newRow("language out of range")
            << QByteArray("[General]\nlanguage=7\n") << desktop << defaultSave << int(LAN_ENGLISH);
        QTest::newRow("language negative")
            << QByteArray("[General]\nlanguage=-1\n") << desktop << defaultSave << int(LAN_ENGLISH);
        // Unlike malformed values, which give English, an empty value or an empty file falls back
        // to the locale. With Hong Kong Chinese that gives LAN_TRADITIONAL_CHINESE.
        QTest::newRow("language empty: by locale (Hong Kong)")
            << QByteArray("[General]\nlanguage=\n") << desktop << defaultSave << int(LAN_TRADITIONAL_CHINESE);
        QTest::newRow("empty file") << QByteArray() << desktop << defaultSave << int(LAN_TRADITIONAL_CHINESE);
    }
    void eachKeyFallsBackByItself() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, picPath);
        QFETCH(QString, savePath);
        QFETCH(int, language);
        // This replaces init's Singapore locale, so the locale fallback (traditional) differs from
        // the fallback for bad values (English).
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::HongKong));
        QVERIFY(writeTextFile(m_user->configFile(), ini));

        MainWindow window;
        QCOMPARE(window.picPath(), picPath == "<desktop>" ? m_user->desktop() : picPath);
        QCOMPARE(window.savePath(), savePath == "<default save>" ? m_user->dataFolder() + "FileStorage/" : savePath);
        QCOMPARE(window.language(), language);
        // FileStorage is created only when the default save path is used; with /results configured
        // it must not exist.
        QCOMPARE(QDir(m_user->dataFolder() + "FileStorage").exists(), savePath == "<default save>");
    }

    // Chinese in Singapore still gives English, so the Chinese language alone does not select a
    // Chinese default. Of the rows, only China gives simplified Chinese.
    void defaultLanguageFollowsTerritory_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("language");
        QTest::newRow("China") << QLocale(QLocale::Chinese, QLocale::China) << int(LAN_SIMPLIFIED_CHINESE);
        QTest::newRow("Taiwan") << QLocale(QLocale::Chinese, QLocale::Taiwan) << int(LAN_TRADITIONAL_CHINESE);
        QTest::newRow("Hong Kong") << QLocale(QLocale::Chinese, QLocale::HongKong) << int(LAN_TRADITIONAL_CHINESE);
        QTest::newRow("Macao") << QLocale(QLocale::Chinese, QLocale::Macao) << int(LAN_TRADITIONAL_CHINESE);
        QTest::newRow("Singapore") << QLocale(QLocale::Chinese, QLocale::Singapore) << int(LAN_ENGLISH);
        QTest::newRow("United States") << QLocale(QLocale::English, QLocale::UnitedStates) << int(LAN_ENGLISH);
        QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany) << int(LAN_ENGLISH);
    }
    void defaultLanguageFollowsTerritory() {
        QFETCH(QLocale, locale);
        QFETCH(int, language);
        QLocale::setDefault(locale);
        MainWindow window;
        QCOMPARE(window.language(), language);
        // Taking the default from the locale must not write config.ini.
        QVERIFY(!QFile::exists(m_user->configFile()));
    }

private:
    // This is created in init() and reset in cleanup(), so it is null only between cases.
    std::unique_ptr<FreshUser> m_user;
};

// The moc include is needed because this .cpp declares a Q_OBJECT class.
QTEST_MAIN(StartupSettingsTest)
#include "startup_settings_test.moc"
