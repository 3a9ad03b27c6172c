// The program's frameless main window: settings, form, geometry, fonts,
// dragging, languages and the control of jobs (picking files, progress,
// cancel, results).
#ifndef PARVEX_MAINWINDOW_H
#define PARVEX_MAINWINDOW_H

#include "apptypes.h"
#include "filedialogs.h"
#include "joblibrary.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QStringList>

class AutoResize;
class MyThread;
class QMouseEvent;
class QTranslator;
class TimerThread;

// Error lines of the current job, one per failed file; written to "err.log"
// when the job ends.
extern QStringList g_errList;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Read-only state, for the program's tests and diagnostics.
    const QString& dataPath() const { return m_dataPath; }
    const QString& configPath() const { return m_configPath; }
    const QString& picPath() const { return m_picPath; }
    const QString& savePath() const { return m_savePath; }
    int language() const { return m_language; }
    double viewRatio() const { return m_viewRatio; }
    double systemRate() const { return m_systemRate; }
    bool isDragging() const { return m_isDragging; }
    int status() const { return m_status; }

    // The library the jobs call and the dialogs that pick files and folders;
    // tests replace them before the first job.
    void setJobLibrary(const JobLibrary& library) { m_library = library; }
    void setFileDialogs(const FileDialogs& dialogs) { m_fileDialogs = dialogs; }

signals:
    // The window's geometry and view ratio after a change of the screen's DPI;
    // open dialogs follow it.
    void ratioChange(QRect rect, double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

public slots:
    // Gives the help button its highlighted images.
    void newVersion();

private slots:
    // Job control.
    void on_myImportBtn_clicked();
    void on_myPinjieBtn_clicked();
    void on_myCancelBtn_clicked();
    void cancelWorking(bool cancel);
    void timesUp();
    void finshParseOne(uint cnt);
    void updateProgress(int value);
    void showError(QString str);
    void finshParse(uint okCnt);
    void on_myBackBtn_clicked();
    void on_myOpenFileBtn_clicked();
    void on_myModifySavePathBtn_clicked();

    void on_myHelpButton_clicked();
    void on_myCloseButton_clicked();
    void on_myMinButton_clicked();
    void on_myLanguageBtn_clicked();
    void on_myLanguageBtn_2_clicked();
    void on_myLanguageBtn_3_clicked();
    void onLogicalDotsPerInchChanged(double dpi);

private:
    // The window's views, the values of m_status.
    enum ViewStatus {
        HomeView = 0,
        WorkingView = 1,
        AllSucceededView = 2,
        SomeFailedView = 3,
    };

    // Settings and folders.
    void initConfiguration();
    void moveOldConfiguration(const QString& oldConfigPath);
    void readConfiguration();
    void saveConfigure(const QString& key, const QString& value);
    void setDefaultDestPath();
    void setDefaultLanguage();

    // Form, geometry and fonts.
    void adjustTitleButtons();
    void initUI();
    static double getRateOfSystem();
    void resetSize(bool center);
    void resetFont(int lan);
    void resetTextOfSavePathLabel();

    // Languages.
    void initUiByLanguage(int lan);
    void retranslateUi();
    void hideLanguageView();
    void setLanguageViewOpen(bool open);
    void switchLanguage(int lan);

    // Jobs.
    void pickFilesAndStart(WORK_TYPE type);
    void enterProcessing(WORK_TYPE type);
    QString getCancelingText() const;
    void showPercent(int percent);
    void showNotice(const QString& text);
    void writeErrorLog() const;

    // Status lines of the working and result views.
    void setProcessLabel(int done, int type);
    void setSuccessStatusLabel(int okCnt, int type);
    void setFailStatusLabel(int okCnt, int type);

    Ui::MainWindow* ui;
    QPoint m_pressPos;
    bool m_isDragging = false;
    QStringList m_fileList;
    QString m_dataPath;
    QString m_configPath;
    QString m_picPath;
    QString m_savePath;
    bool m_isCancelAsked = false;
    unsigned m_finishedCount = 0;
    int m_dotCount = 0;
    AutoResize* m_autoResize = nullptr;
    TimerThread* m_timerThread = nullptr;  // the cancel animation's ticker, made at the first cancel; owned
    int m_status = HomeView;
    int m_workType = 0;
    int m_language = 0;
    QTranslator* m_translator = nullptr;
    QTranslator* m_qtTranslator = nullptr;  // Qt's own texts (file dialog, standard buttons); owned
    double m_viewRatio = 1.0;
    double m_systemRate = 1.0;
    MyThread* m_worker = nullptr;  // the job worker, made by the first job and kept; owned
    JobLibrary m_library;
    FileDialogs m_fileDialogs;
};

#endif
