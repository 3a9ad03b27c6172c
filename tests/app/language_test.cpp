// Languages: the three catalogues built into the program, the texts of the
// main window and the dialogs in each language, and the language drop-down.
#include "apptestsupport.h"
#include "apptypes.h"
#include "mainwindow.h"
#include "mydialog.h"
#include "reminderdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

#include <set>
#include <tuple>

namespace {

// Every message that the program asks for, with its English and traditional
// Chinese translations; the simplified catalogue gives back the source text.
// A null traditional text: the catalogue leaves that message untranslated.
struct Message {
    // Pointers to UTF-8 literals; context is the class the message is looked up under, and source
    // is the key text, compared by content through qstrcmp.
    const char* context;
    const char* source;
    const char* english;
    // Null only for the one message that the traditional catalogue leaves out; expected() then
    // falls back to the source text.
    const char* traditional;
};

// The row count must equal the number of stored entries in each catalogue source (30 here), so a
// message added to the program needs a row. Two sources may share a translation, e.g. 查看图片 and
// 查看原图 both read "View pictures" in English.
const Message kMessages[] = {
    {"MainWindow", "Parvex factory", "Parvex factory", "Parvex factory"},
    {"MainWindow", "0%", "0%", "0%"},
    {"MainWindow", "?", "?", nullptr},
    {"MainWindow", "获取原图", "Extract pictures", "獲取原圖"},
    {"MainWindow", "拼接图片", "Stitch pictures", "拼接圖片"},
    {"MainWindow", "可获取或拼接相机中拍摄原图", "The original picture shot can be extracted or stitched",
     "可獲取或拼接相機中拍攝原圖"},
    {"MainWindow", "提示：禁止将相机路径设置为保存路径，以免相机损坏",
     "Tip: it is forbidden to set the camera directory as the save directory, or it will get camera damaged.",
     "提示：禁止將相機目錄設置為保存目錄，以免損壞相機"},
    {"MainWindow", "保存至：", "Save to: ", "保存至："},
    {"MainWindow", "返回", "Back", "返回"},
    {"MainWindow", "取消", "Cancel", "取消"},
    {"MainWindow", "取消中.", "discontinue.", "取消中."},
    {"MainWindow", "个文件正在拼接中", " pieces is being stitched", "個文件正在拼接中"},
    {"MainWindow", "个文件正在获取中", " pieces is being extracted", "個文件正在獲取中"},
    {"MainWindow", "查看图片", "View pictures", "查看圖片"},
    {"MainWindow", "查看原图", "View pictures", "查看圖片"},
    {"MainWindow", "找不到保存路径", "The save path could not be found.", "找不到保存路徑"},
    {"MainWindow", "选择相机文件", "Select camera pictures", "選擇相機檔"},
    {"MainWindow", "选择保存目录", "Select save folder", "選擇保存目錄"},
    {"ReminderDialog", "提示", "Tip", "提示"},
    {"ReminderDialog", "Warning", "Tip", "Warning"},
    {"ReminderDialog", "确定取消吗？", "Are you sure to discountinue?", "確定取消嗎？"},
    {"ReminderDialog", "确定", "Confirm", "確定"},
    {"ReminderDialog", "取消", "Cancel", "取消"},
    {"ReminderDialog", "我知道了", "I know", "我知道了"},
    {"MyDialog", "版本说明", "version description", "版本說明"},
    {"MyDialog", "version", "version description", "version"},
    {"MyDialog", "当前版本：", "current version: ", "當前版本："},
    {"MyDialog", "OK", "OK", "OK"},
    {"MyDialog", "0", "0", "0"},
    {"MyDialog", "下载中...", "下載中...", "下載中..."},
};

// The text of a message as the given language shows it.
QString expected(const Message& m, int language) {
    // Picks the column by language value; any value other than English or traditional, including
    // simplified, gets the source text, which is what the simplified catalogue gives back.
    const char* text = language == LAN_ENGLISH               ? m.english
                       : language == LAN_TRADITIONAL_CHINESE ? m.traditional
                                                             : m.source;
    // A null column falls back to the source, so the traditional "?" is expected to show "?".
    return QString::fromUtf8(text ? text : m.source);
}

// Finds the row by context and source text, not by pointer. A pair that is not in the table stops
// the whole run through qFatal, so widget checks can only name listed messages.
QString expected(const char* context, const char* source, int language) {
    for (const Message& m : kMessages) {
        if (qstrcmp(m.context, context) == 0 && qstrcmp(m.source, source) == 0) return expected(m, language);
    }
    qFatal("message %s/%s is not in the table", context, source);
}

// Indexed by the language value, so the order must be English, simplified, traditional to match
// the values 0, 1, 2 used by the loops and data rows. The ":/" paths are compiled catalogues in
// the program's resources; kSources are the matching XML sources under PARVEX_CATALOGUE_DIR.
const char* const kCatalogues[] = {":/Parvex_en.qm", ":/Parvex_ch_simple.qm", ":/Parvex_ch_traditional.qm"};
const char* const kSources[] = {"Parvex_en.ts", "Parvex_ch_simple.ts", "Parvex_ch_traditional.ts"};

// One message of a catalogue source. Ordering and equality use only context and source, so a
// std::set of entries collapses two entries of the same key, and two catalogues can be compared by
// their keys alone.
struct CatalogueEntry {
    QString context;
    QString source;
    QString translation;
    // False when the translation element carries any type attribute, which Qt Linguist uses to
    // mark unfinished or obsolete translations.
    bool finished;
    bool operator<(const CatalogueEntry& o) const { return std::tie(context, source) < std::tie(o.context, o.source); }
};

// Streams the Qt Linguist XML. A name element sets the current context, a source element starts an
// entry with an empty translation, and the translation element completes and stores it. A message
// with no translation element is never stored. An unreadable file or malformed XML aborts the run
// with qFatal.
std::vector<CatalogueEntry> readCatalogueSource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    std::vector<CatalogueEntry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    CatalogueEntry entry;
    while (!xml.atEnd()) {
        // Only start tags matter; readElementText consumes the element's text and its end tag, so
        // the reader moves past it.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"source") {
            // Rebuilt whole, with finished reset to true, so no state from the previous entry
            // carries over.
            entry = {context, xml.readElementText(), QString(), true};
        } else if (xml.name() == u"translation") {
            entry.finished = xml.attributes().value("type").isEmpty();
            entry.translation = xml.readElementText();
            entries.push_back(entry);
        }
    }
    // atEnd also turns true on a parse error, which ends the loop, so the error is checked only
    // afterwards.
    if (xml.hasError()) qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return entries;
}

// Main-window texts that follow the language, by widget.
const std::pair<const char*, const char*> kWindowTexts[] = {
    {"myDescLabel", "可获取或拼接相机中拍摄原图"},
    {"myImportBtn", "获取原图"},
    {"myPinjieBtn", "拼接图片"},
    {"myWarningLabel", "提示：禁止将相机路径设置为保存路径，以免相机损坏"},
    {"myBackBtn", "返回"},
};

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // Each test function and each data row gets a new user whose config holds save path /s and
    // language 0 (English); tests that need another language overwrite the file before building
    // the window.
    void init() {
        m_user = std::make_unique<FreshUser>();
        QVERIFY(writeTextFile(m_user->configFile(), "[General]\nsavePath=/s\nlanguage=0\n"));
    }
    void cleanup() { m_user.reset(); }

    // Each compiled catalogue gives every message of the program its
    // translation in that language.
    void compiledCataloguesTranslateEveryMessage() {
        // Language values 0 to 2 are used directly as the index into kCatalogues.
        for (int language = LAN_ENGLISH; language <= LAN_TRADITIONAL_CHINESE; ++language) {
            QTranslator translator;
            QVERIFY2(translator.load(kCatalogues[language]), kCatalogues[language]);
            for (const Message& m : kMessages) {
                // translate returns an empty string for a message the catalogue lacks or leaves
                // untranslated. Replacing it with the source matches what the running program
                // shows, e.g. "?" in traditional.
                QString shown = translator.translate(m.context, m.source);
                if (shown.isEmpty()) shown = QString::fromUtf8(m.source);
                QCOMPARE(shown, expected(m, language));
            }
        }
    }

    // Counts, in the catalogue sources, that every source text has a finished
    // translation in each language; the one deliberate gap is the traditional
    // catalogue's "?".
    void everySourceTextIsTranslatedInEachCatalogue() {
        // Key set of the English catalogue, the reference the other two catalogues must match.
        std::set<CatalogueEntry> firstKeys;
        for (int language = LAN_ENGLISH; language <= LAN_TRADITIONAL_CHINESE; ++language) {
            const auto entries = readCatalogueSource(QString(PARVEX_CATALOGUE_DIR) + "/" + kSources[language]);
            QCOMPARE(entries.size(), std::size(kMessages));
            int translated = 0;
            for (const CatalogueEntry& e : entries) {
                // The traditional "?" is never counted and expectedGaps subtracts it: with 30
                // entries, English and simplified must count 30 translated and traditional 29.
                const bool gap = language == LAN_TRADITIONAL_CHINESE && e.context == "MainWindow" && e.source == "?";
                if (!gap && e.finished && !e.translation.isEmpty()) ++translated;
            }
            const int expectedGaps = language == LAN_TRADITIONAL_CHINESE ? 1 : 0;
            QCOMPARE(translated, int(entries.size()) - expectedGaps);
            // Building a set merges equal keys, so equal sizes mean no context and source pair
            // appears twice.
            const std::set<CatalogueEntry> keys(entries.begin(), entries.end());
            QCOMPARE(keys.size(), entries.size());
            if (language == LAN_ENGLISH) firstKeys = keys;
            // Equivalence through operator< in both directions compares keys only, so translations
            // may differ while the message lists must match English; for English itself the set is
            // compared with itself.
            QVERIFY(std::equal(keys.begin(), keys.end(), firstKeys.begin(), firstKeys.end(),
                               [](const auto& a, const auto& b) { return !(a < b) && !(b < a); }));
        }
    }

    void windowStartsInTheSavedLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << int(LAN_ENGLISH);
        QTest::newRow("simplified") << int(LAN_SIMPLIFIED_CHINESE);
        QTest::newRow("traditional") << int(LAN_TRADITIONAL_CHINESE);
    }
    // The config is written before MainWindow is built, so the constructor reads this language.
    void windowStartsInTheSavedLanguage() {
        QFETCH(int, language);
        QVERIFY(writeTextFile(m_user->configFile(),
                              QByteArray("[General]\nsavePath=/s\nlanguage=") + QByteArray::number(language)));
        MainWindow window;
        checkWindowTexts(window, language);
    }

    // From each language each of the two other buttons leads to the language
    // it names; every switch renews the texts and saves the key.
    void switchingRenewsEveryText_data() {
        // button is the object name of the list entry that is clicked; from English the second
        // entry is simplified and the third traditional, following the kButtons rows in
        // checkWindowTexts.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("to");
        QTest::newRow("English, second -> simplified") << 0 << "myLanguageBtn_2" << 1;
        QTest::newRow("English, third -> traditional") << 0 << "myLanguageBtn_3" << 2;
        QTest::newRow("simplified, second -> English") << 1 << "myLanguageBtn_2" << 0;
        QTest::newRow("simplified, third -> traditional") << 1 << "myLanguageBtn_3" << 2;
        QTest::newRow("traditional, second -> English") << 2 << "myLanguageBtn_2" << 0;
        QTest::newRow("traditional, third -> simplified") << 2 << "myLanguageBtn_3" << 1;
    }
    void switchingRenewsEveryText() {
        QFETCH(int, from);
        QFETCH(QString, button);
        QFETCH(int, to);
        QVERIFY(writeTextFile(m_user->configFile(),
                              QByteArray("[General]\nsavePath=/s\nlanguage=") + QByteArray::number(from)));
        MainWindow window;
        // The first click opens the list; the second picks an entry, which must also hide the list
        // backdrop, as checked below.
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(window, qPrintable(button)), Qt::LeftButton);

        QCOMPARE(window.language(), to);
        // Read back from the INI file as a string, so the check sees what was written to disk and
        // not the window's state.
        QCOMPARE(QSettings(m_user->configFile(), QSettings::IniFormat).value("language").toString(),
                 QString::number(to));
        QVERIFY(!child<QWidget>(window, "myLanBackImg")->isVisible());
        checkWindowTexts(window, to);
        // The dialogs are built after the switch, so their constructors see the catalogue
        // installed by the switch.
        checkInstalledCatalogue(to);
        checkDialogTexts(to);
    }

    // Uses the English config from init. A second click on the list button closes the list without
    // a choice, so the language and the stored key stay 0; the stylesheet image tells the open
    // state from the closed one.
    void languageButtonOpensAndClosesTheList() {
        MainWindow window;
        auto* button = child<QPushButton>(window, "myLanguageBtn");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(child<QWidget>(window, "myLanBackImg")->isVisible());
        QVERIFY(child<QWidget>(window, "myLanguageBtn_2")->isVisible());
        QVERIFY(child<QWidget>(window, "myLanguageBtn_3")->isVisible());
        QVERIFY(button->styleSheet().contains(":/img/LanBtnClicked.png"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!child<QWidget>(window, "myLanBackImg")->isVisible());
        QVERIFY(button->styleSheet().contains(":/img/LanBtn.png"));
        QCOMPARE(window.language(), int(LAN_ENGLISH));
        QCOMPARE(QSettings(m_user->configFile(), QSettings::IniFormat).value("language").toString(), QString("0"));
    }

private:
    // property("text") reads both QLabel and QPushButton, so one loop covers labels and buttons by
    // object name.
    void checkWindowTexts(MainWindow& window, int language) {
        for (const auto& [name, source] : kWindowTexts)
            QCOMPARE(child<QWidget>(window, name)->property("text").toString(),
                     expected("MainWindow", source, language));
        // The save-path label joins the translated prefix with the savePath from the config,
        // giving e.g. "Save to: /s" in English.
        QCOMPARE(child<QLabel>(window, "mySavePathLabel")->text(), expected("MainWindow", "保存至：", language) + "/s");

        // The row is the current language. The first entry is that language's short name padded
        // with three spaces, and the other two name the remaining languages in a fixed order, e.g.
        // simplified shows "中   ", "En", "繁".
        static const char* const kButtons[3][3] = {{"En   ", "中", "繁"}, {"中   ", "En", "繁"}, {"繁   ", "En", "中"}};
        QCOMPARE(child<QPushButton>(window, "myLanguageBtn")->text(), QString::fromUtf8(kButtons[language][0]));
        QCOMPARE(child<QPushButton>(window, "myLanguageBtn_2")->text(), QString::fromUtf8(kButtons[language][1]));
        QCOMPARE(child<QPushButton>(window, "myLanguageBtn_3")->text(), QString::fromUtf8(kButtons[language][2]));

        // Looked up only by the form, before any catalogue was installed.
        QCOMPARE(window.windowTitle(), QString("Parvex factory"));
        QCOMPARE(child<QLabel>(window, "myIconlabel")->text(), QString("Parvex factory"));
        QCOMPARE(child<QPushButton>(window, "myHelpButton")->text(), QString("?"));
        QCOMPARE(child<QLabel>(window, "myNumLabel")->text(), QString("0%"));
    }

    // The messages that the job views and dialogs look up come from the
    // catalogue now installed.
    void checkInstalledCatalogue(int language) {
        // Uses the application-wide translate, so this checks which translator is installed, not a
        // local QTranslator.
        for (const Message& m : kMessages) {
            if (qstrcmp(m.source, "?") == 0) continue;
            QCOMPARE(QCoreApplication::translate(m.context, m.source), expected(m, language));
        }
    }

    // Both dialogs are new, so each text comes from the catalogue installed when they are built.
    // The window title keys ("Warning", "version") differ from the keys of the visible title
    // labels.
    void checkDialogTexts(int language) {
        ReminderDialog reminder;
        QCOMPARE(reminder.windowTitle(), expected("ReminderDialog", "Warning", language));
        QCOMPARE(child<QLabel>(reminder, "myTitleLabel")->text(), expected("ReminderDialog", "提示", language));
        QCOMPARE(child<QLabel>(reminder, "myContentLabel")->text(),
                 expected("ReminderDialog", "确定取消吗？", language));
        QCOMPARE(child<QPushButton>(reminder, "mySureBtn")->text(), expected("ReminderDialog", "确定", language));
        QCOMPARE(child<QPushButton>(reminder, "myCancelBtn")->text(), expected("ReminderDialog", "取消", language));
        QCOMPARE(child<QPushButton>(reminder, "myCloseBtn")->text(), expected("ReminderDialog", "我知道了", language));

        MyDialog version;
        QCOMPARE(version.windowTitle(), expected("MyDialog", "version", language));
        QCOMPARE(child<QLabel>(version, "myTitleLabel")->text(), expected("MyDialog", "版本说明", language));
        // The version label is the translated prefix followed by the version text the dialog sets.
        QCOMPARE(child<QLabel>(version, "myVersionLabel")->text(),
                 expected("MyDialog", "当前版本：", language) + "1.1.0.0");
        QCOMPARE(child<QPushButton>(version, "myOkBtn")->text(), expected("MyDialog", "OK", language));
        QCOMPARE(child<QLabel>(version, "updateStateLabel")->text(), expected("MyDialog", "下载中...", language));
        QCOMPARE(child<QLabel>(version, "downloadLabel")->text(), expected("MyDialog", "0", language));
    }

    // Owned per test function: created in init and released in cleanup.
    std::unique_ptr<FreshUser> m_user;
};

// QTEST_MAIN creates the application object and runs each private slot, with init before and
// cleanup after each test function and each data row.
QTEST_MAIN(LanguageTest)
#include "language_test.moc"
